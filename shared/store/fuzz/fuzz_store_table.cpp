// Runs the operation sequence the input describes on a SortedTable and on a plain model (a
// vector kept in key order, equal keys in insertion order) and compares them after every step.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "shared/store/fuzz/fuzz_util.h"
#include "shared/store/sorted_table.h"

using store::SortedTable;
using store::StoreStatus;

namespace {

// With first bytes 0 to 3 and second bytes 0 to 2 there are only 12 different keys, so equal keys
// turn up often.
constexpr int32_t kKeyLength = 2;

int Compare(const void* a, const void* b, int32_t length) {
    // memcmp orders bytes as unsigned, just as std::string does, so the table and the model sort
    // alike.
    return std::memcmp(a, b, static_cast<size_t>(length));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<SortedTable> table;
    if (SortedTable::Create(kKeyLength, Compare, &table) != StoreStatus::kOk) {
        return 0;
    }
    std::vector<std::pair<std::string, int32_t>> model;
    // The position the table's cursor should have, as an index into the model; 0 while the model
    // is empty.
    int32_t cursor = 0;
    using store::fuzz::Require;
    // Each operation takes three bytes; one or two left over at the end are ignored.
    for (size_t i = 0; i + 2 < size; i += 3) {
        // The third byte gives both the second key byte and the value. Bytes 0, 5, 7 insert key
        // {1, 1} with value 7. The list form keeps zero bytes, so the string is two bytes long in
        // every case.
        const std::string key = {static_cast<char>(data[i + 1] % 4),
                                 static_cast<char>(data[i + 2] % 3)};
        const int32_t value = data[i + 2];
        const bool empty = model.empty();
        const int32_t last = static_cast<int32_t>(model.size()) - 1;
        switch (data[i] % 7) {
            case 0:
            case 1: {
                Require(table->Insert(key.data(), value) == StoreStatus::kOk, "insert");
                // upper_bound finds the place behind all equal keys, which keeps them in insertion
                // order. The cursor is left alone: it is a position, so an insert at or before it
                // puts another element under it.
                auto at = std::upper_bound(
                    model.begin(), model.end(), key,
                    [](const std::string& k, const auto& e) { return k < e.first; });
                model.insert(at, {key, value});
                break;
            }
            case 2: {
                // Several elements may share a value; only the first in key order is removed.
                auto it = std::find_if(model.begin(), model.end(),
                                       [&](const auto& e) { return e.second == value; });
                const StoreStatus s = table->RemoveValue(value);
                Require((s == StoreStatus::kOk) == (it != model.end()), "remove result");
                if (it != model.end()) {
                    model.erase(it);
                    if (model.empty()) {
                        cursor = 0;
                    } else if (cursor >= static_cast<int32_t>(model.size())) {
                        cursor = static_cast<int32_t>(model.size()) - 1;
                    }
                }
                break;
            }
            case 3:
                Require((table->First() == StoreStatus::kOk) == !empty, "first");
                cursor = 0;
                break;
            case 4:
                Require((table->Last() == StoreStatus::kOk) == !empty, "last");
                cursor = empty ? 0 : last;
                break;
            case 5:
                // A step beyond the last element must be refused and leave the cursor where it
                // was.
                Require((table->Next() == StoreStatus::kOk) == (!empty && cursor < last), "next");
                if (!empty && cursor < last) {
                    ++cursor;
                }
                break;
            default:
                Require((table->Prev() == StoreStatus::kOk) == (!empty && cursor > 0), "prev");
                if (!empty && cursor > 0) {
                    --cursor;
                }
                break;
        }
        Require(table->Count() == static_cast<int32_t>(model.size()), "count");
        Require(table->Cursor() == cursor, "cursor");
        // An empty table has no element to compare; its count and cursor were checked above.
        if (!model.empty()) {
            Require(std::memcmp(table->CursorKey(), model[cursor].first.data(), kKeyLength) == 0 &&
                        table->CursorValue() == model[cursor].second,
                    "element at the cursor");
        }
    }
    return 0;
}
