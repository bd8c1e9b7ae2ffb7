// The thread iterator: per level, a sorted table of (14-digit time key, record number).
//
// Children of a parent are found through the parent index: Find lands on the first entry equal
// to the parent's key and Next walks the equal ones, in index order. The table keeps equal time
// keys in insertion order, so ties come out in index order (thread starts: record order).
// The time keys of all records are read once, sequentially, and kept while the group is open.
// Thread starts come from one pass over the parent and id indexes side by side, which also
// collects the parent keys: a parent that no article names is answered without a lookup, and
// while the index is unchanged since that pass, the replies of a parent come from its copy in
// memory (ChildIndex) instead of the index file.
#include "shared/groupdb/group_database.h"

#include "shared/groupdb/child_index.h"

#include "shared/groupdb/key_hash_set.h"
#include "shared/groupdb/record_cache.h"
#include "shared/store/key_index.h"

#include <algorithm>
#include <cstring>

namespace groupdb {
namespace {

using store::StoreStatus;

int CompareTimeKeys(const void* a, const void* b, int32_t length) {
    return std::memcmp(a, b, static_cast<size_t>(length));
}

}  // namespace

void GroupDatabase::ForgetLevels() {
    for (Level& level : levels_) {
        level.list.reset();
        level.descending = false;
    }
    depth_ = 0;
}

bool GroupDatabase::BuildTimeKeys() {
    const int32_t count = ttl_->Count();
    timeKeys_.clear();
    timeKeys_.resize(static_cast<size_t>(count));
    ArticleRecord record;
    for (int32_t n = 0; n < count; ++n) {
        if (ttl_->Read(n, record.bytes()) != StoreStatus::kOk) {
            timeKeys_.clear();
            return false;
        }
        record.TimeKey(timeKeys_[static_cast<size_t>(n)].data());
    }
    return true;
}

bool GroupDatabase::TimeKeyOf(int32_t n, char key[kTimeKeyLength]) {
    if (n < 0 || n >= ttl_->Count())
        return false;
    if (timeKeys_.size() != static_cast<size_t>(ttl_->Count()))
        BuildTimeKeys();
    if (static_cast<size_t>(n) < timeKeys_.size()) {
        std::memcpy(key, timeKeys_[static_cast<size_t>(n)].data(), kTimeKeyLength);
        return true;
    }
    ArticleRecord record;
    if (ttl_->Read(n, record.bytes()) != StoreStatus::kOk)
        return false;
    record.TimeKey(key);
    return true;
}

bool GroupDatabase::ScanParentIndex(std::vector<uint8_t>* replies) {
    const int32_t count = ttl_->Count();
    if (replies != nullptr)
        replies->assign(static_cast<size_t>(count), 0);
    parentKeys_->Clear();
    parentKeysFor_ = -1;
    children_->Clear();
    childrenFor_ = -1;
    children_->Reserve(xtl_->KeyCount());

    // Both indexes are sorted by the same comparison, so the id index's cursor only moves
    // forward: it stays on the first id not below the parent key at hand.
    StoreStatus id = ytl_->First();
    uint8_t previous[kKeyLength] = {};
    bool stored = false;
    StoreStatus at = xtl_->First();
    for (; at == StoreStatus::kOk; at = xtl_->Next()) {
        const uint8_t* key = xtl_->CurrentKey();
        if (key == nullptr)
            return false;  // not on an entry: the set would not be whole
        if (key[0] == 0)
            continue;  // no parent: a thread start
        if (previous[0] == 0 || store::CompareKeyStrings(key, previous, kKeyLength) != 0) {
            std::memcpy(previous, key, kKeyLength);
            parentKeys_->Insert(KeyHashSet::Hash(key, kKeyLength));
            while (id == StoreStatus::kOk && ytl_->CurrentKey() != nullptr &&
                   store::CompareKeyStrings(ytl_->CurrentKey(), key, kKeyLength) < 0) {
                id = ytl_->Next();
            }
            if (id != StoreStatus::kOk && id != StoreStatus::kNotFound)
                return false;
            stored = id == StoreStatus::kOk && ytl_->CurrentKey() != nullptr &&
                     store::CompareKeyStrings(ytl_->CurrentKey(), key, kKeyLength) == 0;
        }
        const int32_t n = xtl_->CurrentValue();
        children_->Add(key, kKeyLength, n);
        if (stored && replies != nullptr && n >= 0 && n < count)
            (*replies)[static_cast<size_t>(n)] = 1;
    }
    if (at != StoreStatus::kOk && at != StoreStatus::kNotFound)
        return false;
    parentKeysFor_ = xtl_->KeyCount();
    childrenFor_ = parentKeysFor_;
    return true;
}

bool GroupDatabase::BeginChildren(std::string_view parentId) {
    if (!ttl_ || !xtl_ || !ytl_)
        return false;
    Level& level = levels_[depth_];
    level.list.reset();
    level.descending = false;

    uint8_t parentKey[kKeyLength];
    // The index as read by the last scan, in memory: the same entries in the same order.
    ChildIndex::Span replies;
    bool inMemory = false;
    if (!parentId.empty()) {
        MakeKey(parentId, parentKey);
        if (parentKeysFor_ != xtl_->KeyCount())
            ScanParentIndex(nullptr);  // on failure the index answers below
        inMemory = childrenFor_ == xtl_->KeyCount();
        if (inMemory)
            replies = children_->Children(parentKey, kKeyLength);
        if ((inMemory && replies.begin == replies.end) ||
            (!inMemory && parentKeysFor_ == xtl_->KeyCount() &&
             !parentKeys_->MayContain(KeyHashSet::Hash(parentKey, kKeyLength)))) {
            return true;  // no article names this parent
        }
    }
    std::unique_ptr<store::SortedTable> list;
    if (store::SortedTable::Create(kTimeKeyLength, CompareTimeKeys, &list) != StoreStatus::kOk)
        return false;

    char key[kTimeKeyLength];
    if (parentId.empty()) {
        // Thread starts: records whose parent is empty or not stored, in record order.
        const int32_t count = ttl_->Count();
        std::vector<uint8_t> replies;
        if ((timeKeys_.size() != static_cast<size_t>(count) && !BuildTimeKeys()) ||
            !ScanParentIndex(&replies)) {
            return false;
        }
        for (int32_t n = 0; n < count; ++n) {
            if (replies[static_cast<size_t>(n)] == 0 &&
                list->Insert(timeKeys_[static_cast<size_t>(n)].data(), n) != StoreStatus::kOk) {
                return false;
            }
        }
    } else if (inMemory) {
        for (const int32_t* at = replies.begin; at != replies.end; ++at) {
            if (!TimeKeyOf(*at, key))
                continue;  // an index entry naming no record
            if (list->Insert(key, *at) != StoreStatus::kOk)
                return false;
        }
    } else {
        for (StoreStatus s = xtl_->Find(parentKey); s == StoreStatus::kOk; s = xtl_->Next()) {
            const uint8_t* at = xtl_->CurrentKey();
            if (at == nullptr || store::CompareKeyStrings(at, parentKey, kKeyLength) != 0)
                break;
            const int32_t n = xtl_->CurrentValue();
            if (!TimeKeyOf(n, key))
                continue;  // an index entry naming no record
            if (list->Insert(key, n) != StoreStatus::kOk)
                return false;
        }
    }
    if (list->Count() > 0) {
        static_cast<void>(list->First());  // cannot fail on a list with entries
        level.list = std::move(list);
    }
    return true;
}

bool GroupDatabase::BeginAll(bool descending) {
    if (!ttl_)
        return false;
    Level& level = levels_[depth_];
    level.list.reset();
    level.descending = descending;
    std::unique_ptr<store::SortedTable> list;
    if (store::SortedTable::Create(kTimeKeyLength, CompareTimeKeys, &list) != StoreStatus::kOk)
        return false;
    const int32_t count = ttl_->Count();
    if (timeKeys_.size() != static_cast<size_t>(count) && !BuildTimeKeys())
        return false;
    for (int32_t n = 0; n < count; ++n) {
        if (list->Insert(timeKeys_[static_cast<size_t>(n)].data(), n) != StoreStatus::kOk)
            return false;
    }
    if (list->Count() > 0) {
        // Neither can fail on a list with entries.
        if (descending)
            static_cast<void>(list->Last());
        else
            static_cast<void>(list->First());
        level.list = std::move(list);
    }
    return true;
}

bool GroupDatabase::NextInLevel() {
    Level& level = levels_[depth_];
    if (!level.list)
        return false;
    const int32_t n = level.list->CursorValue();
    const StoreStatus moved = level.descending ? level.list->Prev() : level.list->Next();
    if (moved != StoreStatus::kOk)
        level.list.reset();  // used up
    return SelectByNumber(n);
}

bool GroupDatabase::PushLevel() {
    if (depth_ + 1 >= kMaxDepth)
        return false;
    ++depth_;
    return true;
}

bool GroupDatabase::PopLevel() {
    if (depth_ == 0)
        return false;
    levels_[depth_].list.reset();
    --depth_;
    return true;
}

std::vector<int32_t> GroupDatabase::DrainLevel() {
    std::vector<int32_t> numbers;
    Level& level = levels_[depth_];
    if (!level.list)
        return numbers;
    numbers.reserve(static_cast<size_t>(level.list->Count()));
    for (StoreStatus s = StoreStatus::kOk; s == StoreStatus::kOk;
         s = level.descending ? level.list->Prev() : level.list->Next()) {
        numbers.push_back(level.list->CursorValue());
    }
    level.list.reset();
    return numbers;
}

bool GroupDatabase::WalkThreads(std::vector<ThreadEntry>* entries) {
    entries->clear();
    if (!ttl_ || !xtl_ || !ytl_)
        return false;
    ForgetLevels();
    const int32_t count = ttl_->Count();
    std::vector<bool> visited(static_cast<size_t>(count), false);
    ArticleRecord record;
    // Depth first with an explicit stack: no recursion however deep a thread goes.
    std::vector<ThreadEntry> stack;
    auto walk = [&](int32_t root) {
        stack.push_back({root, 0});
        while (!stack.empty()) {
            const ThreadEntry at = stack.back();
            stack.pop_back();
            if (visited[static_cast<size_t>(at.number)])
                continue;
            visited[static_cast<size_t>(at.number)] = true;
            entries->push_back(at);
            if (!ReadRecord(at.number, &record))
                return false;
            const std::string id(record.messageId());
            if (id.empty() || !BeginChildren(id))
                continue;
            const std::vector<int32_t> children = DrainLevel();
            const int32_t depth = std::min(at.depth + 1, kMaxDepth - 1);
            for (auto child = children.rbegin(); child != children.rend(); ++child) {
                if (*child >= 0 && *child < count && !visited[static_cast<size_t>(*child)])
                    stack.push_back({*child, depth});
            }
        }
        return true;
    };
    if (!BeginChildren(std::string()))
        return false;
    for (const int32_t start : DrainLevel()) {
        if (!walk(start))
            return false;
    }
    if (entries->size() < static_cast<size_t>(count)) {
        // What no start leads to: reference loops. Their earliest article starts the walk.
        if (!BeginAll(false))
            return false;
        for (const int32_t n : DrainLevel()) {
            if (!visited[static_cast<size_t>(n)] && !walk(n))
                return false;
        }
    }
    ForgetLevels();
    return true;
}

}  // namespace groupdb
