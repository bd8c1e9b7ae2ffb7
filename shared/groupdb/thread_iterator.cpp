// The thread iterator: per level, a sorted table of (14-digit time key, record number).
//
// Children of a parent are found through the parent index: Find lands on the first entry equal
// to the parent's key and Next walks the equal ones, in index order. The table keeps equal time
// keys in insertion order, so ties come out in index order (thread starts: record order).
// The time keys of all records are read once, sequentially, and kept while the group is open.
#include "shared/groupdb/group_database.h"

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
        level.parentId.clear();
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

bool GroupDatabase::BeginChildren(std::string_view parentId) {
    if (!ttl_ || !xtl_ || !ytl_)
        return false;
    Level& level = levels_[depth_];
    level.list.reset();
    level.parentId = std::string(parentId.substr(0, kKeyLength - 1));
    level.descending = false;
    std::unique_ptr<store::SortedTable> list;
    if (store::SortedTable::Create(kTimeKeyLength, CompareTimeKeys, &list) != StoreStatus::kOk)
        return false;

    char key[kTimeKeyLength];
    if (parentId.empty()) {
        // Thread starts: one pass over the records in record order.
        const int32_t count = ttl_->Count();
        const bool fillKeys = timeKeys_.size() != static_cast<size_t>(count);
        if (fillKeys) {
            timeKeys_.clear();
            timeKeys_.resize(static_cast<size_t>(count));
        }
        ArticleRecord record;
        for (int32_t n = 0; n < count; ++n) {
            if (ttl_->Read(n, record.bytes()) != StoreStatus::kOk) {
                timeKeys_.clear();
                return false;
            }
            record.TimeKey(key);
            if (fillKeys)
                std::memcpy(timeKeys_[static_cast<size_t>(n)].data(), key, kTimeKeyLength);
            const uint8_t* parent = record.parentKey();
            const bool start = parent[0] == 0 || ytl_->Find(parent) != StoreStatus::kOk;
            if (start && list->Insert(key, n) != StoreStatus::kOk)
                return false;
        }
    } else {
        uint8_t parentKey[kKeyLength];
        MakeKey(parentId, parentKey);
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
        list->First();
        level.list = std::move(list);
    }
    return true;
}

bool GroupDatabase::BeginAll(bool descending) {
    if (!ttl_)
        return false;
    Level& level = levels_[depth_];
    level.list.reset();
    level.parentId.clear();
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
        if (descending)
            list->Last();
        else
            list->First();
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
    levels_[depth_].parentId.clear();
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
