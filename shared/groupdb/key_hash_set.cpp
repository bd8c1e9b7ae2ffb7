/*
 * Keeps 32-bit hashes in a power-of-two table, so a mask replaces the division when a slot is
 * chosen. Insert and MayContain probe the same path from the same start, and both end at a free
 * slot.
 */
#include "shared/groupdb/key_hash_set.h"

#include <cstring>
#include <functional>
#include <string_view>

namespace groupdb {
namespace {

uint32_t Stored(uint32_t hash) {
    return hash == 0 ? 1 : hash;
}

}  // namespace

uint32_t KeyHashSet::Hash(const uint8_t* key, int32_t length) {
    const char* bytes = reinterpret_cast<const char*>(key);
    const size_t size = strnlen(bytes, static_cast<size_t>(length));
    const uint64_t hash = std::hash<std::string_view>()(std::string_view(bytes, size));
    return static_cast<uint32_t>(hash ^ (hash >> 32));
}

void KeyHashSet::Clear() {
    slots_.clear();
    used_ = 0;
}

void KeyHashSet::Grow() {
    std::vector<uint32_t> old(slots_.empty() ? 16 : 2 * slots_.size(), 0);
    old.swap(slots_);
    used_ = 0;
    for (const uint32_t hash : old) {
        if (hash != 0)
            Insert(hash);
    }
}

void KeyHashSet::Insert(uint32_t hash) {
    // Keeps half the slots free, so every probe ends: with 16 slots the ninth insert first grows
    // the table to 32.
    if (2 * (used_ + 1) > slots_.size())
        Grow();
    hash = Stored(hash);
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        if (slots_[at] == hash)
            return;
        if (slots_[at] == 0) {
            // Hashes are never removed singly, so a free slot proves that the hash is absent.
            slots_[at] = hash;
            ++used_;
            return;
        }
    }
}

bool KeyHashSet::MayContain(uint32_t hash) const {
    if (slots_.empty())
        return false;
    hash = Stored(hash);
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        if (slots_[at] == hash)
            return true;
        if (slots_[at] == 0)
            return false;
    }
}

}  // namespace groupdb
