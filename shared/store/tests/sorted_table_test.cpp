/*
 * Checks SortedTable, which keeps fixed-length keys with integer values in key order and equal
 * keys in the order of insertion. Short hand-written sequences pin down the cursor, removal by
 * value and the refused arguments. A long random run then compares the table entry by entry with a
 * plain vector kept in the same order. The order is read in two ways, by moving the cursor and by
 * index.
 */
#include "shared/store/sorted_table.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace store {
namespace {

// Compares exactly `length` bytes as unsigned values and looks for no terminator, so a key may be
// a bare character or contain NULs.
int CompareBytes(const void* a, const void* b, int32_t length) {
    return std::memcmp(a, b, static_cast<size_t>(length));
}

// With the default length of 1, a literal such as "B" counts as its first byte only.
std::unique_ptr<SortedTable> MakeTable(int32_t keyLength = 1) {
    std::unique_ptr<SortedTable> t;
    EXPECT_EQ(SortedTable::Create(keyLength, CompareBytes, &t), StoreStatus::kOk);
    return t;
}

// Moves the table's cursor: it starts at First wherever the cursor was and stops when Next finds
// no more. It keeps just the first key byte, so it suits tables with one-byte keys.
std::vector<std::pair<char, int32_t>> Contents(SortedTable* t) {
    std::vector<std::pair<char, int32_t>> out;
    for (StoreStatus s = t->First(); s == StoreStatus::kOk; s = t->Next()) {
        out.emplace_back(static_cast<char>(t->CursorKey()[0]), t->CursorValue());
    }
    return out;
}

TEST(SortedTableTest, EqualKeysKeepInsertionOrder) {
    auto t = MakeTable();
    ASSERT_EQ(t->Insert("B", 1), StoreStatus::kOk);
    ASSERT_EQ(t->Insert("A", 2), StoreStatus::kOk);
    ASSERT_EQ(t->Insert("B", 3), StoreStatus::kOk);
    using P = std::vector<std::pair<char, int32_t>>;
    EXPECT_EQ(Contents(t.get()), (P{{'A', 2}, {'B', 1}, {'B', 3}}));
}

TEST(SortedTableTest, CursorStopsAtBothEnds) {
    auto t = MakeTable();
    EXPECT_EQ(t->First(), StoreStatus::kNotFound);
    EXPECT_EQ(t->Last(), StoreStatus::kNotFound);
    EXPECT_EQ(t->Cursor(), 0);
    EXPECT_EQ(t->Next(), StoreStatus::kNotFound);
    EXPECT_EQ(t->Prev(), StoreStatus::kNotFound);
    EXPECT_EQ(t->CursorKey(), nullptr);
    for (char c : std::string("cab")) {
        // The value is the key's character code, so the cursor's value tells which entry it is on.
        // Inserted as c, a, b, the entries stand as a, b, c.
        ASSERT_EQ(t->Insert(&c, c), StoreStatus::kOk);
    }
    ASSERT_EQ(t->Last(), StoreStatus::kOk);
    EXPECT_EQ(t->CursorValue(), 'c');
    EXPECT_EQ(t->Next(), StoreStatus::kNotFound);
    // A Next that fails leaves the cursor on the last entry, index 2, not behind it. That is why
    // two Prev calls are enough to reach a.
    EXPECT_EQ(t->Cursor(), 2);
    ASSERT_EQ(t->Prev(), StoreStatus::kOk);
    ASSERT_EQ(t->Prev(), StoreStatus::kOk);
    EXPECT_EQ(t->CursorValue(), 'a');
    EXPECT_EQ(t->Prev(), StoreStatus::kNotFound);
    EXPECT_EQ(t->Cursor(), 0);
}

TEST(SortedTableTest, RemoveValueTakesTheFirstInKeyOrder) {
    auto t = MakeTable();
    EXPECT_EQ(t->RemoveValue(5), StoreStatus::kNotFound);
    ASSERT_EQ(t->Insert("B", 5), StoreStatus::kOk);
    ASSERT_EQ(t->Insert("A", 5), StoreStatus::kOk);
    ASSERT_EQ(t->Insert("C", 6), StoreStatus::kOk);
    // Puts the cursor on C, so the removal below is seen to search from the start of the key order
    // and not from the cursor.
    ASSERT_EQ(t->Last(), StoreStatus::kOk);
    // Both A and B hold 5. A goes although B was inserted first, since key order decides.
    ASSERT_EQ(t->RemoveValue(5), StoreStatus::kOk);
    using P = std::vector<std::pair<char, int32_t>>;
    EXPECT_EQ(Contents(t.get()), (P{{'B', 5}, {'C', 6}}));
    EXPECT_EQ(t->RemoveValue(7), StoreStatus::kNotFound);
    ASSERT_EQ(t->RemoveValue(5), StoreStatus::kOk);
    ASSERT_EQ(t->RemoveValue(6), StoreStatus::kOk);
    EXPECT_EQ(t->Count(), 0);
    EXPECT_EQ(t->First(), StoreStatus::kNotFound);
    ASSERT_EQ(t->Insert("Z", 1), StoreStatus::kOk);  // usable again after becoming empty
    EXPECT_EQ(Contents(t.get()), (P{{'Z', 1}}));
}

// Many inserts with many equal keys, and removals, against a model kept in stable order.
TEST(SortedTableTest, MatchesAStableSortOfTheInserts) {
    auto t = MakeTable(2);
    std::vector<std::pair<std::string, int32_t>> model;
    // The fixed seed gives the same sequence on every run, so a failure can be repeated.
    std::mt19937 rng(3);
    for (int32_t i = 0; i < 6000; ++i) {
        // Only 5 * 3 = 15 different keys are possible, so 6000 inserts produce long runs of equal
        // ones.
        std::string key = {static_cast<char>('a' + rng() % 5), static_cast<char>('a' + rng() % 3)};
        ASSERT_EQ(t->Insert(key.data(), i), StoreStatus::kOk);
        // Finds the place behind all equal keys, which keeps the model in insertion order among
        // them.
        auto at = std::upper_bound(model.begin(), model.end(), key,
                                   [](const std::string& k, const auto& e) { return k < e.first; });
        model.insert(at, {key, i});
        if (i % 3 == 0) {
            // Picks one of the values 0 to i inserted so far. Each was inserted once, so at most
            // one entry matches; it may have been removed earlier, and then the table must answer
            // kNotFound.
            const int32_t victim = static_cast<int32_t>(rng() % (i + 1));
            auto it = std::find_if(model.begin(), model.end(),
                                   [&](const auto& e) { return e.second == victim; });
            const bool present = it != model.end();
            EXPECT_EQ(t->RemoveValue(victim), present ? StoreStatus::kOk : StoreStatus::kNotFound);
            if (present) {
                model.erase(it);
            }
        }
    }
    ASSERT_EQ(t->Count(), static_cast<int32_t>(model.size()));
    for (int32_t i = 0; i < t->Count(); ++i) {
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(t->KeyAt(i)), 2), model[i].first);
        ASSERT_EQ(t->ValueAt(i), model[i].second);
    }
}

TEST(SortedTableTest, CreateRefusesUnusableArguments) {
    std::unique_ptr<SortedTable> t;
    // A key length of zero and a null comparison are reported with the same status as a lack of
    // memory, and no table is handed out.
    EXPECT_EQ(SortedTable::Create(0, CompareBytes, &t), StoreStatus::kOutOfMemory);
    EXPECT_EQ(SortedTable::Create(4, nullptr, &t), StoreStatus::kOutOfMemory);
    EXPECT_EQ(t, nullptr);
}

}  // namespace
}  // namespace store
