#include "shared/groupdb/child_index.h"

#include <cstring>

#include "shared/groupdb/key_hash_set.h"

namespace groupdb {

void ChildIndex::Clear() {
    records_.clear();
    groups_.clear();
    keys_.clear();
    slots_.clear();
}

void ChildIndex::Reserve(int32_t entries) {
    if (entries > 0)
        records_.reserve(static_cast<size_t>(entries));
}

void ChildIndex::Add(const uint8_t* key, int32_t length, int32_t record) {
    const char* bytes = reinterpret_cast<const char*>(key);
    const size_t size = strnlen(bytes, static_cast<size_t>(length));
    const bool same = !groups_.empty() && keys_.size() - groups_.back().keyAt == size &&
                      std::memcmp(keys_.data() + groups_.back().keyAt, bytes, size) == 0;
    if (!same) {
        const int32_t group = static_cast<int32_t>(groups_.size());
        groups_.push_back(
            {static_cast<uint32_t>(records_.size()), static_cast<uint32_t>(keys_.size())});
        keys_.append(bytes, size);
        if (2 * groups_.size() > slots_.size())
            Grow();  // places every group, this one too
        else
            Place(KeyHashSet::Hash(key, length), group);
    }
    records_.push_back(record);
}

void ChildIndex::Place(uint32_t hash, int32_t group) {
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        if (slots_[at].group < 0) {
            slots_[at] = {hash, group};
            return;
        }
    }
}

void ChildIndex::Grow() {
    slots_.assign(slots_.empty() ? 16 : 2 * slots_.size(), Slot{0, -1});
    for (size_t g = 0; g < groups_.size(); ++g) {
        const size_t end = g + 1 < groups_.size() ? groups_[g + 1].keyAt : keys_.size();
        Place(KeyHashSet::Hash(reinterpret_cast<const uint8_t*>(keys_.data() + groups_[g].keyAt),
                               static_cast<int32_t>(end - groups_[g].keyAt)),
              static_cast<int32_t>(g));
    }
}

int32_t ChildIndex::Find(const char* key, size_t size, uint32_t hash) const {
    if (slots_.empty())
        return -1;
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot& slot = slots_[at];
        if (slot.group < 0)
            return -1;
        if (slot.hash != hash)
            continue;
        const size_t g = static_cast<size_t>(slot.group);
        const size_t end = g + 1 < groups_.size() ? groups_[g + 1].keyAt : keys_.size();
        if (end - groups_[g].keyAt == size &&
            std::memcmp(keys_.data() + groups_[g].keyAt, key, size) == 0) {
            return slot.group;
        }
    }
}

ChildIndex::Span ChildIndex::Children(const uint8_t* key, int32_t length) const {
    const char* bytes = reinterpret_cast<const char*>(key);
    const size_t size = strnlen(bytes, static_cast<size_t>(length));
    const int32_t g = Find(bytes, size, KeyHashSet::Hash(key, length));
    if (g < 0)
        return Span();
    const size_t at = static_cast<size_t>(g);
    const size_t first = groups_[at].firstRecord;
    const size_t end = at + 1 < groups_.size() ? groups_[at + 1].firstRecord : records_.size();
    return Span{records_.data() + first, records_.data() + end};
}

}  // namespace groupdb
