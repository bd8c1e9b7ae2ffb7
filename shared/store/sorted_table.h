// SortedTable: an in-memory ordered list of fixed-length keys, each with a 32-bit value, and one
// cursor. Equal keys are allowed and keep the order in which they were inserted. Not
// thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "shared/store/status.h"

namespace store {

// Compares two keys of `keyLength` bytes: negative, zero or positive. Must be a consistent total
// order (the table relies on it for its binary searches).
using KeyComparator = int (*)(const void* a, const void* b, int32_t keyLength);

class SortedTable {
  public:
    static constexpr int32_t kMaxCount = 2147483647;

    // An empty table for keys of `keyLength` bytes (at least 1). kOutOfMemory when memory is short
    // or the arguments are unusable (non-positive key length, null comparator).
    static StoreStatus Create(int32_t keyLength, KeyComparator comparator,
                              std::unique_ptr<SortedTable>* out);

    SortedTable(const SortedTable&) = delete;
    SortedTable& operator=(const SortedTable&) = delete;
    ~SortedTable();  // frees every key (Free)

    // Inserts a copy of the key's keyLength bytes behind every equal key. kOutOfMemory when
    // memory is short or the table already holds kMaxCount elements; the table is unchanged
    // then. The cursor keeps its position number.
    StoreStatus Insert(const void* key, int32_t value);
    // Removes the first element, in key order, whose value equals `value`. kNotFound when there is
    // none. The cursor keeps its position number, or moves to the last element when it would
    // be past the end (0 when the table becomes empty).
    StoreStatus RemoveValue(int32_t value);

    int32_t Count() const { return count_; }
    int32_t KeyLength() const { return keyLength_; }

    StoreStatus First();  // cursor to 0; kNotFound when empty
    StoreStatus Last();   // cursor to the last element; kNotFound when empty (cursor 0)
    StoreStatus Next();   // kNotFound when empty or at the last element (cursor unchanged)
    StoreStatus Prev();   // kNotFound when empty or at the first element (cursor unchanged)
    int32_t Cursor() const { return cursor_; }

    // The key at the cursor (KeyLength() bytes), valid until the next Insert, RemoveValue or
    // Free; nullptr when the table is empty. CursorValue answers 0 when empty.
    const uint8_t* CursorKey() const;
    int32_t CursorValue() const;

    // The key and value at position i (0 <= i < Count()); no checks beyond a debug assertion.
    const uint8_t* KeyAt(int32_t i) const { return Element(i) + kValueSize; }
    int32_t ValueAt(int32_t i) const;

    // Releases all elements; the table stays usable and empty.
    void Free();

  private:
    static constexpr size_t kValueSize = 4;
    SortedTable(int32_t keyLength, KeyComparator comparator);
    uint8_t* Element(int32_t i) const { return elements_ + static_cast<size_t>(i) * elementSize_; }
    bool Reserve(int64_t count);
    int32_t UpperBound(const void* key) const;

    int32_t keyLength_;
    size_t elementSize_;  // the value, then the key bytes
    KeyComparator comparator_;
    uint8_t* elements_ = nullptr;  // malloc'd, capacity_ elements
    int32_t capacity_ = 0;
    int32_t count_ = 0;
    int32_t cursor_ = 0;
};

}  // namespace store
