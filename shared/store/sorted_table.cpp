/*
 * Keeps keys sorted in one contiguous array whose elements are a 4-byte value followed by the key
 * bytes. Insert makes room through Reserve, finds its place with UpperBound and shifts the tail
 * up; RemoveValue searches by value and shifts the tail down. The cursor is a plain index, so it
 * stays on a position and not on a particular element when the array shifts.
 */
#include "shared/store/sorted_table.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>

#include "shared/store/byte_coding.h"

namespace store {

StoreStatus SortedTable::Create(int32_t keyLength, KeyComparator comparator,
                                std::unique_ptr<SortedTable>* out) {
    out->reset();
    if (keyLength <= 0 || comparator == nullptr) {
        return StoreStatus::kOutOfMemory;
    }
    out->reset(new (std::nothrow) SortedTable(keyLength, comparator));
    return *out ? StoreStatus::kOk : StoreStatus::kOutOfMemory;
}

SortedTable::SortedTable(int32_t keyLength, KeyComparator comparator)
    : keyLength_(keyLength),
      elementSize_(kValueSize + static_cast<size_t>(keyLength)),
      comparator_(comparator) {}

SortedTable::~SortedTable() {
    Free();
}

void SortedTable::Free() {
    std::free(elements_);
    elements_ = nullptr;
    capacity_ = 0;
    count_ = 0;
    cursor_ = 0;
}

// Grows the array geometrically, so n inserts cost O(n) reallocations in total.
bool SortedTable::Reserve(int64_t count) {
    if (count <= capacity_) {
        return true;
    }
    int64_t capacity = capacity_ < 8 ? 8 : static_cast<int64_t>(capacity_) * 2;
    if (capacity < count) {
        capacity = count;
    }
    // Doubling 1073741824 gives 2147483648, one more than an int32_t holds, hence the cap.
    if (capacity > kMaxCount) {
        capacity = kMaxCount;
    }
    const uint64_t bytes = static_cast<uint64_t>(capacity) * elementSize_;
    if (bytes > SIZE_MAX) {
        return false;
    }
    // realloc leaves the old array intact when it fails, so elements_ is replaced only after the
    // check and the table stays usable.
    void* grown = std::realloc(elements_, static_cast<size_t>(bytes));
    if (grown == nullptr) {
        return false;
    }
    elements_ = static_cast<uint8_t*>(grown);
    capacity_ = static_cast<int32_t>(capacity);
    return true;
}

// The first position whose key is greater than `key`: the lower bound stepped forward over
// every equal key.
int32_t SortedTable::UpperBound(const void* key) const {
    // Everything before low is not greater than the key, everything from high on is. For 20 in 10,
    // 20, 20, 30 the probes are positions 2 and 3, and the answer is 3, behind both equal keys.
    int32_t low = 0;
    int32_t high = count_;
    while (low < high) {
        const int32_t mid = low + (high - low) / 2;
        if (comparator_(KeyAt(mid), key, keyLength_) > 0) {
            high = mid;
        } else {
            low = mid + 1;
        }
    }
    return low;
}

StoreStatus SortedTable::Insert(const void* key, int32_t value) {
    // Reserve may move the array before the key is read, so `key` must not point into this table,
    // for example at CursorKey().
    if (count_ == kMaxCount || !Reserve(static_cast<int64_t>(count_) + 1)) {
        return StoreStatus::kOutOfMemory;
    }
    const int32_t at = UpperBound(key);
    uint8_t* slot = Element(at);
    // The ranges overlap, so memmove is required. At the end of the table it moves zero bytes.
    std::memmove(slot + elementSize_, slot, static_cast<size_t>(count_ - at) * elementSize_);
    StoreI32(slot, value);
    std::memcpy(slot + kValueSize, key, static_cast<size_t>(keyLength_));
    ++count_;
    return StoreStatus::kOk;
}

StoreStatus SortedTable::RemoveValue(int32_t value) {
    // The order is by key, so finding a value takes a linear scan.
    for (int32_t i = 0; i < count_; ++i) {
        if (ValueAt(i) != value) {
            continue;
        }
        uint8_t* slot = Element(i);
        std::memmove(slot, slot + elementSize_, static_cast<size_t>(count_ - i - 1) * elementSize_);
        --count_;
        if (count_ == 0) {
            Free();
        } else {
            if (cursor_ >= count_) {
                cursor_ = count_ - 1;
            }
            // Give memory back once the table has shrunk well below its array.
            if (capacity_ > 64 && count_ < capacity_ / 4) {
                void* shrunk =
                    std::realloc(elements_, static_cast<size_t>(capacity_ / 2) * elementSize_);
                // A failed shrink is harmless: the larger array is kept and the removal still
                // succeeds.
                if (shrunk != nullptr) {
                    elements_ = static_cast<uint8_t*>(shrunk);
                    capacity_ /= 2;
                }
            }
        }
        return StoreStatus::kOk;
    }
    return StoreStatus::kNotFound;
}

StoreStatus SortedTable::First() {
    cursor_ = 0;
    return count_ == 0 ? StoreStatus::kNotFound : StoreStatus::kOk;
}

StoreStatus SortedTable::Last() {
    if (count_ == 0) {
        cursor_ = 0;
        return StoreStatus::kNotFound;
    }
    cursor_ = count_ - 1;
    return StoreStatus::kOk;
}

StoreStatus SortedTable::Next() {
    if (count_ == 0 || cursor_ >= count_ - 1) {
        return StoreStatus::kNotFound;
    }
    ++cursor_;
    return StoreStatus::kOk;
}

StoreStatus SortedTable::Prev() {
    if (count_ == 0 || cursor_ <= 0) {
        return StoreStatus::kNotFound;
    }
    --cursor_;
    return StoreStatus::kOk;
}

const uint8_t* SortedTable::CursorKey() const {
    return count_ == 0 ? nullptr : KeyAt(cursor_);
}

int32_t SortedTable::CursorValue() const {
    // A stored value can also be 0, so callers tell the cases apart by Count() or the move's
    // status.
    return count_ == 0 ? 0 : ValueAt(cursor_);
}

int32_t SortedTable::ValueAt(int32_t i) const {
    assert(i >= 0 && i < count_);
    return LoadI32(Element(i));
}

}  // namespace store
