#include "shared/store/key_index.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <numeric>

#include "shared/store/byte_coding.h"
#include "shared/store/format.h"

namespace store {

using namespace index_format;

namespace {

int32_t EntriesPerBlockFor(int32_t keyLength) {
    return kBlockSize / (keyLength + static_cast<int32_t>(kEntryValueSize));
}

bool KeyLengthFits(int32_t keyLength) {
    return keyLength > 0 && keyLength <= kBlockSize - static_cast<int32_t>(kEntryValueSize);
}

// Offsets inside the file are 32-bit in the format, so the file must stay below 2 GB.
constexpr int64_t kMaxFileOffset = std::numeric_limits<int32_t>::max();

}  // namespace

int CompareKeyStrings(const void* a, const void* b, int32_t keyLength) {
    if (keyLength <= 0) {
        return 0;
    }
    // strncmp compares unsigned bytes and stops at a common NUL or after keyLength bytes.
    return std::strncmp(static_cast<const char*>(a), static_cast<const char*>(b),
                        static_cast<size_t>(keyLength));
}

// ---- creation and opening -------------------------------------------------------------------

StoreStatus KeyIndex::Create(const std::string& path, int32_t keyLength, FileSystem* fs) {
    if (!KeyLengthFits(keyLength)) {
        return StoreStatus::kRecordTooLarge;
    }
    const int32_t perBlock = EntriesPerBlockFor(keyLength);
    const size_t blockBytes =
        kEntryCountSize + static_cast<size_t>(perBlock) * (kEntryValueSize + keyLength);
    std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[kHeaderSize + blockBytes]());
    if (!image) {
        return StoreStatus::kOutOfMemory;
    }
    std::memcpy(image.get(), kMark, kMarkLength);  // the three bytes behind it stay NUL
    StoreI32(image.get() + kBlockCountOffset, 1);
    StoreI32(image.get() + kKeyCountOffset, 0);
    StoreI32(image.get() + kEntriesPerBlockOffset, perBlock);
    StoreI32(image.get() + kKeyLengthOffset, keyLength);
    // Block 0: a zero entry count and zeroed entry slots.

    std::unique_ptr<File> file = Resolve(fs)->Open(path, FileSystem::Mode::kCreate);
    if (!file) {
        return StoreStatus::kCannotCreate;
    }
    if (!WriteAll(*file, 0, image.get(), kHeaderSize + blockBytes)) {
        return StoreStatus::kWriteFailed;
    }
    return StoreStatus::kOk;
}

StoreStatus KeyIndex::Open(const std::string& path, KeyComparator comparator,
                           std::unique_ptr<KeyIndex>* out, const Options& options) {
    out->reset();
    if (comparator == nullptr) {
        return StoreStatus::kCannotOpen;
    }
    std::unique_ptr<File> file = Resolve(options.fs)->Open(path, FileSystem::Mode::kReadWrite);
    if (!file) {
        return StoreStatus::kCannotOpen;
    }
    const int64_t fileSize = file->Size();
    uint8_t header[kHeaderSize];
    if (fileSize < static_cast<int64_t>(kHeaderSize) || !ReadAll(*file, 0, header, kHeaderSize)) {
        return StoreStatus::kReadFailed;
    }
    const int32_t blockCount = LoadI32(header + kBlockCountOffset);
    const int32_t perBlock = LoadI32(header + kEntriesPerBlockOffset);
    const int32_t keyLength = LoadI32(header + kKeyLengthOffset);
    if (!KeyLengthFits(keyLength) || perBlock != EntriesPerBlockFor(keyLength)) {
        return StoreStatus::kReadFailed;
    }
    const size_t entrySize = kEntryValueSize + static_cast<size_t>(keyLength);
    const size_t blockBytes = kEntryCountSize + static_cast<size_t>(perBlock) * entrySize;
    // The block count must fit the file before anything is sized from it.
    if (blockCount < 1 ||
        blockCount > (fileSize - kFirstBlockOffset) / static_cast<int64_t>(blockBytes)) {
        return StoreStatus::kReadFailed;
    }

    std::unique_ptr<KeyIndex> index(new (std::nothrow) KeyIndex());
    if (!index) {
        return StoreStatus::kOutOfMemory;
    }
    index->file_ = std::move(file);
    index->comparator_ = comparator;
    index->keyLength_ = keyLength;
    index->entriesPerBlock_ = perBlock;
    index->entrySize_ = entrySize;
    index->blockBytes_ = blockBytes;
    index->blockCount_ = blockCount;
    index->cacheLimit_ = std::max<int32_t>(1, options.cacheBlocks);

    StoreStatus status = StoreStatus::kOk;
    try {
        index->slotOfBlock_.assign(static_cast<size_t>(blockCount), -1);
        status = index->BuildDirectory(&index->dir_, &index->dirKeys_);
    } catch (const std::bad_alloc&) {
        status = StoreStatus::kOutOfMemory;
    }
    if (status == StoreStatus::kOk) {
        // The cursor starts on the first key (on block 0 when the index is empty).
        status = index->dir_.empty() ? index->Load(0, -1) : index->Load(index->dir_[0].block, 0);
        index->cursor_ = 0;
    }
    if (status != StoreStatus::kOk) {
        index->file_.reset();
        return status;
    }
    *out = std::move(index);
    return StoreStatus::kOk;
}

// Reads every block's entry count and first key and orders the non-empty blocks by first key.
// Blocks whose first keys are equal are ordered by their last keys: only the last of such a run
// can hold greater keys behind the equal ones, so this restores key order even for files whose
// directory order was lost; blocks that still tie keep their file order.
StoreStatus KeyIndex::BuildDirectory(std::vector<DirEntry>* entries,
                                     std::vector<uint8_t>* firstKeys) {
    const size_t probeSize = kEntryCountSize + entrySize_;
    std::vector<uint8_t> probe(probeSize);
    std::vector<uint8_t> keys;
    std::vector<DirEntry> found;
    int64_t total = 0;
    for (int32_t b = 0; b < blockCount_; ++b) {
        if (!ReadAll(*file_, BlockOffset(b), probe.data(), probeSize)) {
            return StoreStatus::kReadFailed;
        }
        const int32_t count = LoadI32(probe.data());
        if (count < 0 || count > entriesPerBlock_) {
            return StoreStatus::kReadFailed;
        }
        if (count == 0) {
            continue;
        }
        total += count;
        found.push_back(DirEntry{b, count});
        keys.insert(keys.end(), probe.begin() + kEntryCountSize + kEntryValueSize, probe.end());
    }
    if (total > std::numeric_limits<int32_t>::max()) {
        return StoreStatus::kReadFailed;
    }
    keyCount_ = static_cast<int32_t>(total);

    const size_t n = found.size();
    const size_t klen = static_cast<size_t>(keyLength_);
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    auto keyOf = [&](size_t i) { return keys.data() + i * klen; };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return comparator_(keyOf(a), keyOf(b), keyLength_) < 0;
    });

    // Runs of equal first keys: order them by last key.
    std::vector<uint8_t> lastKeys;
    for (size_t i = 0; i < n;) {
        size_t j = i + 1;
        while (j < n && comparator_(keyOf(order[i]), keyOf(order[j]), keyLength_) == 0) {
            ++j;
        }
        if (j - i > 1) {
            lastKeys.assign((j - i) * klen, 0);
            std::vector<size_t> run(order.begin() + static_cast<std::ptrdiff_t>(i),
                                    order.begin() + static_cast<std::ptrdiff_t>(j));
            std::vector<size_t> pos(j - i);
            for (size_t r = 0; r < run.size(); ++r) {
                const DirEntry& e = found[run[r]];
                const int64_t at = BlockOffset(e.block) + static_cast<int64_t>(kEntryCountSize) +
                                   static_cast<int64_t>(e.count - 1) * entrySize_ + kEntryValueSize;
                if (!ReadAll(*file_, at, lastKeys.data() + r * klen, klen)) {
                    return StoreStatus::kReadFailed;
                }
                pos[r] = r;
            }
            std::stable_sort(pos.begin(), pos.end(), [&](size_t a, size_t b) {
                return comparator_(lastKeys.data() + a * klen, lastKeys.data() + b * klen,
                                   keyLength_) < 0;
            });
            for (size_t r = 0; r < pos.size(); ++r) {
                order[i + r] = run[pos[r]];
            }
        }
        i = j;
    }

    entries->clear();
    entries->reserve(n + 1);
    firstKeys->clear();
    firstKeys->reserve((n + 1) * klen);
    for (size_t i : order) {
        entries->push_back(found[i]);
        firstKeys->insert(firstKeys->end(), keyOf(i), keyOf(i) + klen);
    }
    return StoreStatus::kOk;
}

// A destructor cannot report: whoever needs the outcome of the last write calls Close().
KeyIndex::~KeyIndex() {
    static_cast<void>(Close());
}

// ---- blocks and the cache -------------------------------------------------------------------

int64_t KeyIndex::BlockOffset(int32_t block) const {
    return kFirstBlockOffset + static_cast<int64_t>(block) * static_cast<int64_t>(blockBytes_);
}

uint8_t* KeyIndex::EntryAt(const Slot& slot, int32_t i) const {
    return slot.data.get() + kEntryCountSize + static_cast<size_t>(i) * entrySize_;
}

int32_t KeyIndex::SlotCount(const Slot& slot) const {
    return LoadI32(slot.data.get());
}

StoreStatus KeyIndex::WriteSlot(Slot& slot) {
    if (!WriteAll(*file_, BlockOffset(slot.block), slot.data.get(), blockBytes_)) {
        return StoreStatus::kWriteFailed;
    }
    slot.dirty = false;
    return StoreStatus::kOk;
}

StoreStatus KeyIndex::WriteCounts() {
    uint8_t counts[2 * kWordSize];
    StoreI32(counts, blockCount_);
    StoreI32(counts + kWordSize, keyCount_);
    if (!WriteAll(*file_, kBlockCountOffset, counts, sizeof counts)) {
        return StoreStatus::kWriteFailed;
    }
    countsDirty_ = false;
    return StoreStatus::kOk;
}

// A slot other than `keep` for a block about to be loaded or created: a free one, a new one
// while the cache is below its limit, else the least recently used (written first when dirty).
StoreStatus KeyIndex::AcquireSlot(int32_t keep, int32_t* slotIndex) {
    const int32_t n = static_cast<int32_t>(slots_.size());
    for (int32_t i = 0; i < n; ++i) {
        if (slots_[i].block < 0 && i != keep) {
            *slotIndex = i;
            return StoreStatus::kOk;
        }
    }
    if (n >= cacheLimit_) {
        int32_t victim = -1;
        for (int32_t i = 0; i < n; ++i) {
            if (i != keep && (victim < 0 || slots_[i].lastUse < slots_[victim].lastUse)) {
                victim = i;
            }
        }
        if (victim >= 0) {
            Slot& slot = slots_[victim];
            if (slot.dirty) {
                StoreStatus status = WriteSlot(slot);
                if (status != StoreStatus::kOk) {
                    return status;
                }
            }
            slotOfBlock_[static_cast<size_t>(slot.block)] = -1;
            slot.block = -1;
            if (cur_ == victim) {
                cur_ = -1;
                curDir_ = -1;
            }
            *slotIndex = victim;
            return StoreStatus::kOk;
        }
    }
    Slot slot;
    slot.data.reset(new (std::nothrow) uint8_t[blockBytes_ + entrySize_]);
    if (!slot.data) {
        return StoreStatus::kOutOfMemory;
    }
    try {
        slots_.push_back(std::move(slot));
    } catch (const std::bad_alloc&) {
        return StoreStatus::kOutOfMemory;
    }
    *slotIndex = n;
    return StoreStatus::kOk;
}

// Makes `block` the current block (cursor unchanged); `dirPos` is its directory position.
StoreStatus KeyIndex::Load(int32_t block, int32_t dirPos) {
    int32_t index = slotOfBlock_[static_cast<size_t>(block)];
    if (index < 0) {
        StoreStatus status = AcquireSlot(-1, &index);
        if (status != StoreStatus::kOk) {
            return status;
        }
        Slot& slot = slots_[index];
        if (cur_ == index) {
            cur_ = -1;
            curDir_ = -1;
        }
        if (!ReadAll(*file_, BlockOffset(block), slot.data.get(), blockBytes_)) {
            return StoreStatus::kReadFailed;
        }
        const int32_t count = SlotCount(slot);
        if (count < 0 || count > entriesPerBlock_) {
            return StoreStatus::kReadFailed;
        }
        slot.block = block;
        slot.dirty = false;
        slotOfBlock_[static_cast<size_t>(block)] = index;
    }
    slots_[index].lastUse = ++useClock_;
    cur_ = index;
    curDir_ = dirPos;
    return StoreStatus::kOk;
}

// The last key of the block at directory position d, from the cache or from the disk.
StoreStatus KeyIndex::LastKeyOf(int32_t d, std::vector<uint8_t>* key) {
    const DirEntry& e = dir_[static_cast<size_t>(d)];
    if (e.count <= 0) {
        return StoreStatus::kNotFound;
    }
    const int32_t index = slotOfBlock_[static_cast<size_t>(e.block)];
    key->resize(static_cast<size_t>(keyLength_));
    if (index >= 0) {
        const Slot& slot = slots_[index];
        const int32_t count = SlotCount(slot);
        if (count == 0) {
            return StoreStatus::kNotFound;
        }
        std::memcpy(key->data(), EntryAt(slot, count - 1) + kEntryValueSize, key->size());
        return StoreStatus::kOk;
    }
    // Not cached, so the disk copy is current and its count is e.count.
    const int64_t at = BlockOffset(e.block) + static_cast<int64_t>(kEntryCountSize) +
                       static_cast<int64_t>(e.count - 1) * entrySize_ + kEntryValueSize;
    return ReadAll(*file_, at, key->data(), key->size()) ? StoreStatus::kOk
                                                         : StoreStatus::kReadFailed;
}

// ---- searching ------------------------------------------------------------------------------

int32_t KeyIndex::LowerBoundInBlock(const Slot& slot, const void* key) const {
    int32_t low = 0;
    int32_t high = SlotCount(slot);
    while (low < high) {
        const int32_t mid = low + (high - low) / 2;
        if (comparator_(EntryAt(slot, mid) + kEntryValueSize, key, keyLength_) >= 0) {
            high = mid;
        } else {
            low = mid + 1;
        }
    }
    return low;
}

int32_t KeyIndex::LowerBoundInDirectory(const void* key) const {
    int32_t low = 0;
    int32_t high = static_cast<int32_t>(dir_.size());
    while (low < high) {
        const int32_t mid = low + (high - low) / 2;
        if (comparator_(DirKey(mid), key, keyLength_) >= 0) {
            high = mid;
        } else {
            low = mid + 1;
        }
    }
    return low;
}

int32_t KeyIndex::UpperBoundInDirectory(const void* key) const {
    int32_t low = 0;
    int32_t high = static_cast<int32_t>(dir_.size());
    while (low < high) {
        const int32_t mid = low + (high - low) / 2;
        if (comparator_(DirKey(mid), key, keyLength_) > 0) {
            high = mid;
        } else {
            low = mid + 1;
        }
    }
    return low;
}

// ---- operations -----------------------------------------------------------------------------

StoreStatus KeyIndex::HasRoomFor(const void* key, bool* room) {
    *room = false;
    if (!file_) {
        return StoreStatus::kCannotOpen;
    }
    if (keyCount_ == std::numeric_limits<int32_t>::max()) {
        return StoreStatus::kOk;
    }
    if (BlockOffset(blockCount_) + static_cast<int64_t>(blockBytes_) <= kMaxFileOffset) {
        *room = true;  // a split can still add its block
        return StoreStatus::kOk;
    }
    // At the limit only a block with a free slot takes the key: the one Insert would choose.
    int32_t targetDir = -1;
    int32_t targetBlock = 0;
    if (!dir_.empty()) {
        targetDir = std::max(0, UpperBoundInDirectory(key) - 1);
        targetBlock = dir_[static_cast<size_t>(targetDir)].block;
    }
    const StoreStatus status = Load(targetBlock, targetDir);
    if (status != StoreStatus::kOk) {
        return status;
    }
    *room = SlotCount(slots_[cur_]) < entriesPerBlock_;
    return StoreStatus::kOk;
}

StoreStatus KeyIndex::Insert(const void* key, int32_t value) {
    if (!file_) {
        return StoreStatus::kCannotOpen;
    }
    if (keyCount_ == std::numeric_limits<int32_t>::max()) {
        return StoreStatus::kOutOfMemory;
    }
    // Room for a split's directory entry, so that nothing can fail once the block is changed.
    try {
        const size_t klen = static_cast<size_t>(keyLength_);
        if (dir_.size() == dir_.capacity()) {
            dir_.reserve(2 * dir_.size() + 1);
        }
        if (dirKeys_.capacity() < dirKeys_.size() + klen) {
            dirKeys_.reserve(2 * dirKeys_.size() + klen);
        }
        if (slotOfBlock_.size() == slotOfBlock_.capacity()) {
            slotOfBlock_.reserve(2 * slotOfBlock_.size() + 1);
        }
    } catch (const std::bad_alloc&) {
        return StoreStatus::kOutOfMemory;
    }

    // The target is the last block whose first key is not greater than the key, or the first
    // block when the key sorts before all of them (block 0 while the index is empty).
    int32_t targetDir = -1;
    int32_t targetBlock = 0;
    if (!dir_.empty()) {
        targetDir = std::max(0, UpperBoundInDirectory(key) - 1);
        targetBlock = dir_[static_cast<size_t>(targetDir)].block;
    }
    StoreStatus status = Load(targetBlock, targetDir);
    if (status != StoreStatus::kOk) {
        return status;
    }
    const int32_t count = SlotCount(slots_[cur_]);
    if (curDir_ < 0 && count != 0) {
        return StoreStatus::kReadFailed;  // block 0 changed on disk behind the directory
    }

    int32_t spare = -1;
    if (count == entriesPerBlock_) {
        // This insert splits the block: check the file may grow and take the second slot now.
        if (BlockOffset(blockCount_) + static_cast<int64_t>(blockBytes_) > kMaxFileOffset) {
            return StoreStatus::kWriteFailed;
        }
        status = AcquireSlot(cur_, &spare);
        if (status != StoreStatus::kOk) {
            return status;
        }
    }

    Slot& slot = slots_[cur_];
    const int32_t p = LowerBoundInBlock(slot, key);
    if (p == 0) {
        // The block's first key changes. Its directory entry keeps its place: the new key is
        // either equal to the old first key or smaller than every first key (block of entry 0).
        if (curDir_ < 0) {
            dir_.insert(dir_.begin(), DirEntry{targetBlock, 0});
            dirKeys_.insert(dirKeys_.begin(), static_cast<const uint8_t*>(key),
                            static_cast<const uint8_t*>(key) + keyLength_);
            curDir_ = 0;
        } else {
            std::memcpy(dirKeys_.data() + static_cast<size_t>(curDir_) * keyLength_, key,
                        static_cast<size_t>(keyLength_));
        }
    }
    uint8_t* at = EntryAt(slot, p);
    std::memmove(at + entrySize_, at, static_cast<size_t>(count - p) * entrySize_);
    StoreI32(at, value);
    std::memcpy(at + kEntryValueSize, key, static_cast<size_t>(keyLength_));
    StoreI32(slot.data.get(), count + 1);
    dir_[static_cast<size_t>(curDir_)].count = count + 1;
    ++keyCount_;
    slot.dirty = true;
    countsDirty_ = true;
    cursor_ = p;

    if (spare < 0) {
        return StoreStatus::kOk;
    }
    const int32_t lower = cur_;
    Split(spare);
    return FlushSplit(lower, spare);
}

// Splits the current block, which holds entries-per-block + 1 entries: the first h = n / 2 stay,
// the rest move to a new block at the end of the file, listed right behind the split block. The
// cursor follows its entry. Only memory is changed here; FlushSplit writes.
void KeyIndex::Split(int32_t spare) {
    Slot& lower = slots_[cur_];
    Slot& upper = slots_[spare];
    const int32_t n = SlotCount(lower);
    const int32_t h = n / 2;
    const size_t slotsBytes = static_cast<size_t>(entriesPerBlock_ + 1) * entrySize_;

    std::memset(upper.data.get(), 0, kEntryCountSize + slotsBytes);
    std::memcpy(EntryAt(upper, 0), EntryAt(lower, h), static_cast<size_t>(n - h) * entrySize_);
    StoreI32(upper.data.get(), n - h);
    std::memset(EntryAt(lower, h), 0, static_cast<size_t>(entriesPerBlock_ + 1 - h) * entrySize_);
    StoreI32(lower.data.get(), h);

    const int32_t newBlock = blockCount_++;
    slotOfBlock_.push_back(spare);  // capacity reserved by Insert
    upper.block = newBlock;
    upper.dirty = true;
    upper.lastUse = ++useClock_;
    lower.dirty = true;

    const size_t d = static_cast<size_t>(curDir_);
    dir_[d].count = h;
    dir_.insert(dir_.begin() + static_cast<std::ptrdiff_t>(d + 1), DirEntry{newBlock, n - h});
    const uint8_t* firstKey = EntryAt(upper, 0) + kEntryValueSize;
    dirKeys_.insert(dirKeys_.begin() + static_cast<std::ptrdiff_t>((d + 1) * keyLength_), firstKey,
                    firstKey + keyLength_);
    countsDirty_ = true;

    if (cursor_ >= h) {
        cur_ = spare;
        curDir_ += 1;
        cursor_ -= h;
    }
}

// Writes both halves of a split and the counts. On failure the blocks stay dirty in the cache.
StoreStatus KeyIndex::FlushSplit(int32_t lowerSlot, int32_t upperSlot) {
    StoreStatus status = WriteSlot(slots_[lowerSlot]);
    if (status == StoreStatus::kOk) {
        status = WriteSlot(slots_[upperSlot]);
    }
    if (status == StoreStatus::kOk) {
        status = WriteCounts();
    }
    return status;
}

StoreStatus KeyIndex::Find(const void* key) {
    if (!file_) {
        return StoreStatus::kCannotOpen;
    }
    if (dir_.empty()) {
        return StoreStatus::kNotFound;
    }
    const int32_t size = static_cast<int32_t>(dir_.size());
    int32_t b = std::min(LowerBoundInDirectory(key), size - 1);
    int cmp = comparator_(DirKey(b), key, keyLength_);
    if (cmp > 0) {
        if (b == 0) {
            return StoreStatus::kNotFound;
        }
        --b;
        cmp = comparator_(DirKey(b), key, keyLength_);
    }
    // Block b starts with the key: equal keys may also end the block before it.
    std::vector<uint8_t> last;
    while (cmp == 0 && b > 0) {
        StoreStatus status = LastKeyOf(b - 1, &last);
        if (status == StoreStatus::kReadFailed) {
            return status;
        }
        if (status != StoreStatus::kOk || comparator_(last.data(), key, keyLength_) != 0) {
            break;
        }
        --b;
        cmp = comparator_(DirKey(b), key, keyLength_);
    }
    StoreStatus status = Load(dir_[static_cast<size_t>(b)].block, b);
    if (status != StoreStatus::kOk) {
        return status;
    }
    const Slot& slot = slots_[cur_];
    cursor_ = LowerBoundInBlock(slot, key);
    if (cursor_ < SlotCount(slot) &&
        comparator_(EntryAt(slot, cursor_) + kEntryValueSize, key, keyLength_) == 0) {
        return StoreStatus::kOk;
    }
    return StoreStatus::kNotFound;
}

StoreStatus KeyIndex::First() {
    if (!file_) {
        return StoreStatus::kCannotOpen;
    }
    if (dir_.empty()) {
        return StoreStatus::kNotFound;
    }
    StoreStatus status = Load(dir_[0].block, 0);
    if (status != StoreStatus::kOk) {
        return status;
    }
    cursor_ = 0;
    return StoreStatus::kOk;
}

StoreStatus KeyIndex::Next() {
    if (!file_) {
        return StoreStatus::kCannotOpen;
    }
    if (cur_ < 0) {
        return StoreStatus::kNotFound;
    }
    const int32_t count = SlotCount(slots_[cur_]);
    if (count == 0) {
        return StoreStatus::kNotFound;
    }
    if (cursor_ < count - 1) {
        ++cursor_;
        return StoreStatus::kOk;
    }
    if (curDir_ < 0 || curDir_ + 1 >= static_cast<int32_t>(dir_.size())) {
        return StoreStatus::kNotFound;
    }
    const int32_t d = curDir_ + 1;
    const int32_t block = dir_[static_cast<size_t>(d)].block;
    Slot& leaving = slots_[cur_];
    if (slotOfBlock_[static_cast<size_t>(block)] < 0 && !leaving.dirty) {
        // A walk reads the next block into the buffer of the clean block it leaves, so a long
        // walk does not push the cached blocks out or fill memory with blocks read once.
        slotOfBlock_[static_cast<size_t>(leaving.block)] = -1;
        leaving.block = -1;
        cur_ = -1;
        curDir_ = -1;
    }
    StoreStatus status = Load(block, d);
    if (status != StoreStatus::kOk) {
        return status;
    }
    cursor_ = 0;
    return StoreStatus::kOk;
}

StoreStatus KeyIndex::SeekOrdinal(int32_t n) {
    if (!file_) {
        return StoreStatus::kCannotOpen;
    }
    if (dir_.empty() || n < 0) {
        return StoreStatus::kNotFound;
    }
    int64_t sum = 0;
    for (size_t d = 0; d < dir_.size(); ++d) {
        if (sum + dir_[d].count > n) {
            StoreStatus status = Load(dir_[d].block, static_cast<int32_t>(d));
            if (status != StoreStatus::kOk) {
                return status;
            }
            cursor_ = static_cast<int32_t>(n - sum);
            return StoreStatus::kOk;
        }
        sum += dir_[d].count;
    }
    return StoreStatus::kNotFound;
}

int32_t KeyIndex::Ordinal() const {
    int64_t sum = 0;
    for (int32_t d = 0; d < curDir_; ++d) {
        sum += dir_[static_cast<size_t>(d)].count;
    }
    return static_cast<int32_t>(sum + cursor_);
}

const uint8_t* KeyIndex::CurrentKey() const {
    if (cur_ < 0 || cursor_ < 0 || cursor_ >= SlotCount(slots_[cur_])) {
        return nullptr;
    }
    return EntryAt(slots_[cur_], cursor_) + kEntryValueSize;
}

int32_t KeyIndex::CurrentValue() const {
    if (cur_ < 0 || cursor_ < 0 || cursor_ >= SlotCount(slots_[cur_])) {
        return -1;
    }
    return LoadI32(EntryAt(slots_[cur_], cursor_));
}

StoreStatus KeyIndex::Commit() {
    if (!file_) {
        return StoreStatus::kCannotOpen;
    }
    // Dirty blocks in file order, so the writes run forward through the file.
    std::vector<int32_t> dirty;
    for (int32_t i = 0; i < static_cast<int32_t>(slots_.size()); ++i) {
        if (slots_[i].block >= 0 && slots_[i].dirty) {
            dirty.push_back(i);
        }
    }
    std::sort(dirty.begin(), dirty.end(),
              [&](int32_t a, int32_t b) { return slots_[a].block < slots_[b].block; });
    StoreStatus result = StoreStatus::kOk;
    for (int32_t i : dirty) {
        if (WriteSlot(slots_[i]) != StoreStatus::kOk) {
            result = StoreStatus::kWriteFailed;
        }
    }
    if (result != StoreStatus::kOk) {
        return result;
    }
    return WriteCounts();
}

StoreStatus KeyIndex::Close() {
    if (!file_) {
        return StoreStatus::kCannotOpen;
    }
    bool changed = countsDirty_;
    for (const Slot& slot : slots_) {
        changed = changed || (slot.block >= 0 && slot.dirty);
    }
    StoreStatus status = changed ? Commit() : StoreStatus::kOk;
    file_.reset();
    slots_.clear();
    slotOfBlock_.clear();
    dir_.clear();
    dirKeys_.clear();
    cur_ = -1;
    curDir_ = -1;
    cursor_ = 0;
    return status;
}

}  // namespace store
