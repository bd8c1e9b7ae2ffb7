// KeyIndex: an on-disk sorted multimap from fixed-length keys to 32-bit values. Keys live in
// blocks of 16 KB that are sorted inside and ordered among themselves by an in-memory directory of
// their first keys. There is no removal. Single user: one thread per handle, no locks.
//
// Walking: the index has one cursor, an entry of the current block. First, Find, SeekOrdinal and
// Insert place it; Next moves it to the following entry in key order, crossing blocks. So a caller
// can Find a key and walk its equal keys with Next: Find lands on the FIRST entry equal to the key
// (in key order, also when equal keys span several blocks), and Next visits the others.
//
// Durability: changed blocks are kept in a write-back cache of whole blocks. Blocks and the
// header's counts reach the disk at a split (the two halves and the counts), at Commit and Close,
// and when a changed block leaves the cache. Inserts since the last of these are lost if the
// process dies.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shared/store/file.h"
#include "shared/store/sorted_table.h"
#include "shared/store/status.h"

namespace store {

// The comparison every index of the system uses: keys as NUL-terminated byte strings, compared
// byte by byte as unsigned values, stopping after keyLength bytes or where both strings end.
int CompareKeyStrings(const void* a, const void* b, int32_t keyLength);

class KeyIndex {
  public:
    struct Options {
        // Blocks kept in memory (each 16 KB plus one entry). At least 1; a split may briefly
        // hold one more. 1024 blocks hold about 130,000 keys of 80 bytes.
        int32_t cacheBlocks = 1024;
        FileSystem* fs = nullptr;  // null: the default file system
    };

    // Creates (or truncates) `path` as an empty index for keys of `keyLength` bytes and closes
    // it. kRecordTooLarge when no entry fits a block (key length not in 1 .. 16380; nothing is
    // created); kCannotCreate, kWriteFailed.
    static StoreStatus Create(const std::string& path, int32_t keyLength, FileSystem* fs = nullptr);

    // Opens an index read-write and places the cursor on the first key. The header's mark is not
    // checked; its sizes and counts are. kCannotOpen; kReadFailed when the file is short or
    // damaged (key length and entries per block disagree, block count outside what the file
    // holds, a block entry count outside 0 .. entries per block); kOutOfMemory. The key count is
    // taken as the sum of the blocks' entry counts, which also covers a header left stale by a
    // crash. On failure `*out` is reset and nothing stays open.
    static StoreStatus Open(const std::string& path, KeyComparator comparator,
                            std::unique_ptr<KeyIndex>* out, const Options& options);
    static StoreStatus Open(const std::string& path, KeyComparator comparator,
                            std::unique_ptr<KeyIndex>* out) {
        return Open(path, comparator, out, Options());
    }

    KeyIndex(const KeyIndex&) = delete;
    KeyIndex& operator=(const KeyIndex&) = delete;
    ~KeyIndex();  // Close(), dropping its status

    // Adds (key, value); KeyLength() bytes are copied from `key`. A new key goes before equal keys
    // of its block. The cursor lands on the new entry. kWriteFailed (a block write failed; the
    // entry is in memory and a later Commit retries), kReadFailed, kOutOfMemory (also when the
    // index already holds 2147483647 keys; nothing is changed then).
    StoreStatus Insert(const void* key, int32_t value);
    // Whether Insert(key) would find room: false only when the file has reached its 2 GB limit
    // (its offsets are 32-bit) and the key's block is full, or the index holds 2147483647 keys.
    // Reads the key's block only at the limit; the cursor may move. kOk, or kReadFailed.
    StoreStatus HasRoomFor(const void* key, bool* room);
    // Places the cursor on the first entry equal to `key`: kOk. kNotFound when there is none; the
    // cursor is then on the first entry greater than the key, or past its block's end.
    StoreStatus Find(const void* key);
    // The first entry in key order; kNotFound when the index is empty.
    StoreStatus First();
    // The following entry in key order; kNotFound at the end (the cursor stays).
    StoreStatus Next();
    // The entry with 0-based position n in key order; kNotFound when n is outside 0 .. KeyCount-1.
    StoreStatus SeekOrdinal(int32_t n);
    // The key-order position of the cursor (0 for an empty index).
    int32_t Ordinal() const;

    int32_t KeyCount() const { return keyCount_; }
    int32_t KeyLength() const { return keyLength_; }
    int32_t BlockCount() const { return blockCount_; }
    // The key bytes at the cursor, valid until the next call on this index; nullptr when the
    // cursor is not on an entry (empty index, failed Find past a block's end).
    const uint8_t* CurrentKey() const;
    // The value at the cursor; -1 when the cursor is not on an entry.
    int32_t CurrentValue() const;

    // Writes every changed block, then the block count and key count. kWriteFailed (what could
    // not be written stays changed in memory for the next Commit).
    StoreStatus Commit();
    // Commits when anything changed and closes the file. Answers the commit's status (a failed
    // final write is reported, the handle is closed anyway); kCannotOpen when already closed.
    StoreStatus Close();

  private:
    struct Slot {
        std::unique_ptr<uint8_t[]> data;  // entry count, then entries-per-block + 1 entry slots
        int32_t block = -1;               // -1: free
        bool dirty = false;
        uint64_t lastUse = 0;
    };
    struct DirEntry {
        int32_t block;
        int32_t count;  // the block's entry count, kept equal to its cached copy
    };

    KeyIndex() = default;
    int64_t BlockOffset(int32_t block) const;
    const uint8_t* DirKey(int32_t d) const {
        return dirKeys_.data() + static_cast<size_t>(d) * keyLength_;
    }
    uint8_t* EntryAt(const Slot& slot, int32_t i) const;
    int32_t SlotCount(const Slot& slot) const;
    int32_t LowerBoundInBlock(const Slot& slot, const void* key) const;
    int32_t LowerBoundInDirectory(const void* key) const;
    int32_t UpperBoundInDirectory(const void* key) const;
    StoreStatus AcquireSlot(int32_t keep, int32_t* slotIndex);
    StoreStatus WriteSlot(Slot& slot);
    StoreStatus WriteCounts();
    StoreStatus Load(int32_t block, int32_t dirPos);
    StoreStatus LastKeyOf(int32_t dirPos, std::vector<uint8_t>* key);
    StoreStatus BuildDirectory(std::vector<DirEntry>* entries, std::vector<uint8_t>* firstKeys);
    void Split(int32_t spare);
    StoreStatus FlushSplit(int32_t lowerSlot, int32_t upperSlot);

    std::unique_ptr<File> file_;
    KeyComparator comparator_ = nullptr;
    int32_t keyLength_ = 0;
    int32_t entriesPerBlock_ = 0;
    size_t entrySize_ = 0;
    size_t blockBytes_ = 0;  // on disk: entry count and entries-per-block entry slots
    int32_t blockCount_ = 0;
    int32_t keyCount_ = 0;
    bool countsDirty_ = false;

    std::vector<DirEntry> dir_;     // non-empty blocks in key order
    std::vector<uint8_t> dirKeys_;  // their first keys, keyLength_ bytes each

    int32_t cacheLimit_ = 1;
    std::vector<Slot> slots_;
    std::vector<int32_t> slotOfBlock_;  // per block: its slot, or -1
    uint64_t useClock_ = 0;

    int32_t cur_ = -1;     // slot of the current block, -1 when none
    int32_t curDir_ = -1;  // directory position of the current block, -1 when not listed
    int32_t cursor_ = 0;   // entry within the current block
};

}  // namespace store
