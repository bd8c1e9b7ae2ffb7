// The parent index in memory, for the thread iterator: for every parent key of .xtl, the record
// numbers of the articles that name it, in index order. Built by one pass over .xtl in key
// order, it answers "the replies of this identifier" without a lookup in the index file, whose
// blocks a big group's walk would otherwise read again and again in random order. Keys are kept
// up to their NUL and compared whole, so an answer is exact. About 4 bytes per entry and 16 plus
// the key's length per parent. Internal to the group database; one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace groupdb {

class ChildIndex {
  public:
    struct Span {
        const int32_t* begin = nullptr;
        const int32_t* end = nullptr;
    };

    void Clear();
    // Room for `entries` entries, so that a pass over the index grows nothing but the keys.
    void Reserve(int32_t entries);
    // One entry of the parent index (key, record number); entries come in key order, so the
    // entries of one key arrive together. `key` is `length` bytes, NUL-padded.
    void Add(const uint8_t* key, int32_t length, int32_t record);
    // The records that name `key` as their parent, in index order; empty when none.
    Span Children(const uint8_t* key, int32_t length) const;

  private:
    int32_t Find(const char* key, size_t size, uint32_t hash) const;
    void Place(uint32_t hash, int32_t group);
    void Grow();

    struct Group {
        uint32_t firstRecord;  // its first position in records_
        uint32_t keyAt;        // where its key starts in keys_
    };
    struct Slot {
        uint32_t hash;
        int32_t group;  // -1: free
    };

    std::vector<int32_t> records_;  // grouped by key, in index order
    std::vector<Group> groups_;
    std::string keys_;         // the keys, up to their NUL, back to back
    std::vector<Slot> slots_;  // open addressing, at most half full
};

}  // namespace groupdb
