// A read cache of whole blocks of article records for the thread iterator, which visits records
// in time order, far from record order. A missing block is read record by record through the
// record file (one block load), so a walk costs one block read per block it touches instead of
// one per record. Internal to the group database; one thread at a time.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "shared/store/record_file.h"

namespace groupdb {

class RecordCache {
  public:
    explicit RecordCache(size_t maxBlocks) : maxBlocks_(maxBlocks) {}

    // Copies record n of `file` into `out` (RecordSize() bytes); false when it cannot be read.
    bool Read(store::RecordFile& file, int32_t n, uint8_t* out);
    // Keeps a cached copy equal to what was just written to record n.
    void Update(const store::RecordFile& file, int32_t n, const uint8_t* record);
    void Clear() { blocks_.clear(); }

  private:
    struct Block {
        std::vector<uint8_t> records;
        int32_t first = 0;  // number of the first record
        int32_t count = 0;  // records held
        uint64_t lastUse = 0;
    };

    size_t maxBlocks_;
    uint64_t clock_ = 0;
    std::unordered_map<int32_t, Block> blocks_;
};

}  // namespace groupdb
