/*
 * Serves records from cached blocks, loading a whole block on a miss and evicting the least
 * recently used one when full. Update has to follow each record written, or Read goes on handing
 * out the old bytes.
 */
#include "shared/groupdb/record_cache.h"

#include <algorithm>
#include <cstring>

namespace groupdb {

bool RecordCache::Read(store::RecordFile& file, int32_t n, uint8_t* out) {
    const int32_t perBlock = file.RecordsPerBlock();
    const size_t size = static_cast<size_t>(file.RecordSize());
    if (n < 0 || n >= file.Count() || perBlock <= 0)
        return false;
    const int32_t index = n / perBlock;
    auto it = blocks_.find(index);
    // The file's last block may be cached short: with 8 per block and 21 records, block 2 holds 16
    // to 20, so record 21, once appended, forces a reload.
    if (it == blocks_.end() || n - it->second.first >= it->second.count) {
        // Only a new block needs room; a reload of a short one replaces its own entry.
        if (it == blocks_.end() && blocks_.size() >= maxBlocks_) {
            auto oldest = std::min_element(
                blocks_.begin(), blocks_.end(),
                [](const auto& a, const auto& b) { return a.second.lastUse < b.second.lastUse; });
            blocks_.erase(oldest);
        }
        Block block;
        block.first = index * perBlock;
        block.count = std::min(perBlock, file.Count() - block.first);
        block.records.resize(static_cast<size_t>(block.count) * size);
        for (int32_t i = 0; i < block.count; ++i) {
            if (file.Read(block.first + i, block.records.data() + i * size) !=
                store::StoreStatus::kOk) {
                // Drops the outdated short copy too, if there was one; a partly loaded block never
                // enters the map.
                blocks_.erase(index);
                return false;
            }
        }
        it = blocks_.insert_or_assign(index, std::move(block)).first;
    }
    it->second.lastUse = ++clock_;
    std::memcpy(out, it->second.records.data() + static_cast<size_t>(n - it->second.first) * size,
                size);
    return true;
}

void RecordCache::Update(const store::RecordFile& file, int32_t n, const uint8_t* record) {
    const int32_t perBlock = file.RecordsPerBlock();
    if (perBlock <= 0 || n < 0)
        return;
    auto it = blocks_.find(n / perBlock);
    if (it == blocks_.end())
        return;
    if (n - it->second.first < it->second.count) {
        std::memcpy(it->second.records.data() +
                        static_cast<size_t>(n - it->second.first) * file.RecordSize(),
                    record, static_cast<size_t>(file.RecordSize()));
    } else {
        blocks_.erase(it);  // a record appended to a cached block: read it again
    }
}

}  // namespace groupdb
