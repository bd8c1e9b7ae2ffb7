#include "shared/store/key_index.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "shared/store/tests/test_util.h"

namespace store {
namespace {

using test::Bytes;
using test::I32At;
using test::PutI32;
using test::ReadFileBytes;
using test::WriteFileBytes;

constexpr int32_t kKeyLength = 80;  // 195 entries per block, 16384-byte blocks
constexpr int32_t kPerBlock = 195;
constexpr size_t kBlockBytes = 16384;
constexpr size_t kHeader = 31;

// An 80-byte NUL-padded key.
Bytes Key(const std::string& text) {
    Bytes k(kKeyLength, 0);
    std::memcpy(k.data(), text.data(), std::min(text.size(), k.size()));
    return k;
}

std::string KeyText(const uint8_t* key) {
    return std::string(reinterpret_cast<const char*>(key),
                       strnlen(reinterpret_cast<const char*>(key), kKeyLength));
}

std::string NumberedKey(int i) {
    char text[32];
    std::snprintf(text, sizeof text, "<%07d@host>", i);
    return text;
}

class KeyIndexTest : public test::TempDirTest, public ::testing::WithParamInterface<int32_t> {
  protected:
    KeyIndex::Options Options(FileSystem* fs = nullptr) const {
        KeyIndex::Options o;
        o.cacheBlocks = GetParam();
        o.fs = fs;
        return o;
    }
    std::unique_ptr<KeyIndex> CreateAndOpen(FileSystem* fs = nullptr) {
        EXPECT_EQ(KeyIndex::Create(Path("i.xtl"), kKeyLength, fs), StoreStatus::kOk);
        return Reopen(fs);
    }
    std::unique_ptr<KeyIndex> Reopen(FileSystem* fs = nullptr) {
        std::unique_ptr<KeyIndex> index;
        EXPECT_EQ(KeyIndex::Open(Path("i.xtl"), CompareKeyStrings, &index, Options(fs)),
                  StoreStatus::kOk);
        return index;
    }
    // Every (key, value) by First and Next.
    static std::vector<std::pair<std::string, int32_t>> Walk(KeyIndex* index) {
        std::vector<std::pair<std::string, int32_t>> seen;
        for (StoreStatus s = index->First(); s == StoreStatus::kOk; s = index->Next()) {
            const uint8_t* key = index->CurrentKey();
            seen.emplace_back(key != nullptr ? KeyText(key) : "<none>", index->CurrentValue());
            if (seen.size() > static_cast<size_t>(index->KeyCount())) {
                break;
            }
        }
        return seen;
    }
    // Finds the key and walks its equal keys with Next; answers how many there are.
    static int CountEqualFromFind(KeyIndex* index, const std::string& text) {
        const Bytes key = Key(text);
        if (index->Find(key.data()) != StoreStatus::kOk) {
            return 0;
        }
        int n = 0;
        do {
            ++n;
        } while (index->Next() == StoreStatus::kOk &&
                 std::memcmp(index->CurrentKey(), key.data(), kKeyLength) == 0);
        return n;
    }
};

// Cache sizes: 1 block behaves like a single block buffer, 4 forces evictions, 1024 keeps all.
INSTANTIATE_TEST_SUITE_P(CacheBlocks, KeyIndexTest, ::testing::Values(1, 4, 1024));

using KeyIndexFormatTest = test::TempDirTest;

TEST_F(KeyIndexFormatTest, CreateWritesTheUnalignedHeaderAndAnEmptyBlock) {
    struct Case {
        int32_t keyLength, perBlock;
        size_t fileSize;
    };
    for (const Case& c : {Case{80, 195, 16415}, Case{14, 910, 31 + 4 + 910 * 18},
                          Case{100, 157, 31 + 4 + 157 * 104}, Case{16380, 1, 31 + 16388}}) {
        SCOPED_TRACE(c.keyLength);
        const std::string path = Path("fmt.ids");
        ASSERT_EQ(KeyIndex::Create(path, c.keyLength), StoreStatus::kOk);
        Bytes b = ReadFileBytes(path);
        ASSERT_EQ(b.size(), c.fileSize);
        EXPECT_EQ(std::memcmp(b.data(), "zaROZI v3.00\0\0\0", 15), 0);
        EXPECT_EQ(I32At(b, 15), 1);  // block count
        EXPECT_EQ(I32At(b, 19), 0);  // key count
        EXPECT_EQ(I32At(b, 23), c.perBlock);
        EXPECT_EQ(I32At(b, 27), c.keyLength);
        EXPECT_EQ(Bytes(b.begin() + 31, b.end()), Bytes(b.size() - 31, 0));
    }
    EXPECT_EQ(KeyIndex::Create(Path("bad"), 0), StoreStatus::kRecordTooLarge);
    EXPECT_EQ(KeyIndex::Create(Path("bad"), 16381), StoreStatus::kRecordTooLarge);
    EXPECT_FALSE(test::FileExists(Path("bad")));
}

TEST_P(KeyIndexTest, NewIndexIsEmpty) {
    auto index = CreateAndOpen();
    const Bytes k = Key("a");
    EXPECT_EQ(index->KeyCount(), 0);
    EXPECT_EQ(index->First(), StoreStatus::kNotFound);
    EXPECT_EQ(index->Find(k.data()), StoreStatus::kNotFound);
    EXPECT_EQ(index->Next(), StoreStatus::kNotFound);
    EXPECT_EQ(index->SeekOrdinal(0), StoreStatus::kNotFound);
    EXPECT_EQ(index->Ordinal(), 0);
    EXPECT_EQ(index->CurrentKey(), nullptr);
    EXPECT_EQ(index->CurrentValue(), -1);
}

// The 196th key splits block 0 once: 98 keys stay, 98 go to a new block at offset 16415. The
// split writes both blocks and the counts at once.
TEST_P(KeyIndexTest, The196thKeySplitsTheBlockInHalves) {
    auto index = CreateAndOpen();
    std::vector<int> order(196);
    for (int i = 0; i < 196; ++i) {
        order[i] = i;
    }
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    for (int i : order) {
        ASSERT_EQ(index->Insert(Key(NumberedKey(i)).data(), 1000 + i), StoreStatus::kOk);
    }
    EXPECT_EQ(index->BlockCount(), 2);
    EXPECT_EQ(index->KeyCount(), 196);

    const Bytes b = ReadFileBytes(Path("i.xtl"));  // not committed: written by the split
    ASSERT_EQ(b.size(), 16415u + kBlockBytes);
    EXPECT_EQ(I32At(b, 15), 2);
    EXPECT_EQ(I32At(b, 19), 196);
    EXPECT_EQ(I32At(b, kHeader), 98);
    EXPECT_EQ(I32At(b, 16415), 98);
    // Entries are value then key; the lower half starts with key 0, the upper with key 98.
    EXPECT_EQ(I32At(b, kHeader + 4), 1000);
    EXPECT_EQ(Bytes(b.begin() + kHeader + 8, b.begin() + kHeader + 8 + kKeyLength),
              Key(NumberedKey(0)));
    EXPECT_EQ(I32At(b, 16415 + 4), 1098);
    EXPECT_EQ(Bytes(b.begin() + 16415 + 8, b.begin() + 16415 + 8 + kKeyLength),
              Key(NumberedKey(98)));
    // Slots behind the counts are zero.
    const size_t lowerTail = kHeader + 4 + 98 * 84;
    EXPECT_EQ(Bytes(b.begin() + lowerTail, b.begin() + 16415), Bytes(16415 - lowerTail, 0));
    const size_t upperTail = 16415 + 4 + 98 * 84;
    EXPECT_EQ(Bytes(b.begin() + upperTail, b.end()), Bytes(b.size() - upperTail, 0));

    auto walk = Walk(index.get());
    ASSERT_EQ(walk.size(), 196u);
    for (int i = 0; i < 196; ++i) {
        EXPECT_EQ(walk[i].first, NumberedKey(i));
        EXPECT_EQ(walk[i].second, 1000 + i);
    }
}

// A new key goes before equal keys already in its block.
TEST_P(KeyIndexTest, EqualKeysAreKeptNewestFirstWithinABlock) {
    auto index = CreateAndOpen();
    const Bytes k = Key("<same@host>");
    ASSERT_EQ(index->Insert(k.data(), 1), StoreStatus::kOk);
    ASSERT_EQ(index->Insert(k.data(), 2), StoreStatus::kOk);
    EXPECT_EQ(index->KeyCount(), 2);
    ASSERT_EQ(index->Find(k.data()), StoreStatus::kOk);
    EXPECT_EQ(index->CurrentValue(), 2);
    auto walk = Walk(index.get());
    ASSERT_EQ(walk.size(), 2u);
    EXPECT_EQ(walk[0].second, 2);
    EXPECT_EQ(walk[1].second, 1);
}

TEST_P(KeyIndexTest, KeyBeforeAllOthersBecomesTheFirstBlocksFirstKey) {
    auto index = CreateAndOpen();
    for (int i = 100; i < 400; ++i) {
        ASSERT_EQ(index->Insert(Key(NumberedKey(i)).data(), i), StoreStatus::kOk);
    }
    ASSERT_GE(index->BlockCount(), 2);
    const Bytes smallest = Key(NumberedKey(5));
    ASSERT_EQ(index->Insert(smallest.data(), 5), StoreStatus::kOk);
    // Find only succeeds when the directory entry of the first block names the new key.
    ASSERT_EQ(index->Find(smallest.data()), StoreStatus::kOk);
    EXPECT_EQ(index->CurrentValue(), 5);
    ASSERT_EQ(index->First(), StoreStatus::kOk);
    EXPECT_EQ(index->CurrentValue(), 5);
    ASSERT_EQ(index->Close(), StoreStatus::kOk);

    const Bytes b = ReadFileBytes(Path("i.xtl"));
    EXPECT_EQ(I32At(b, kHeader + 4), 5);  // entry 0 of block 0
    index = Reopen();
    ASSERT_EQ(index->Find(smallest.data()), StoreStatus::kOk);
    EXPECT_EQ(index->Ordinal(), 0);
}

// Random keys: the walk is sorted and complete, SeekOrdinal and Ordinal agree with it, before and
// after reopening; every cache size writes the same file.
TEST_P(KeyIndexTest, WalkSeekOrdinalAndOrdinalAgreeWithSortedOrder) {
    auto index = CreateAndOpen();
    std::mt19937 rng(11);
    std::vector<std::string> keys;
    for (int i = 0; i < 3000; ++i) {
        keys.push_back(NumberedKey(static_cast<int>(rng() % 1000000)) + std::to_string(i));
        ASSERT_EQ(index->Insert(Key(keys.back()).data(), i), StoreStatus::kOk);
    }
    std::vector<std::string> sorted = keys;
    std::sort(sorted.begin(), sorted.end());

    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "open" : "reopened");
        ASSERT_EQ(index->KeyCount(), 3000);
        auto walk = Walk(index.get());
        ASSERT_EQ(walk.size(), sorted.size());
        for (size_t i = 0; i < sorted.size(); ++i) {
            ASSERT_EQ(walk[i].first, sorted[i]) << i;
        }
        for (int32_t n : {0, 1, 97, 98, 1500, 2998, 2999}) {
            ASSERT_EQ(index->SeekOrdinal(n), StoreStatus::kOk) << n;
            EXPECT_EQ(KeyText(index->CurrentKey()), sorted[n]);
            EXPECT_EQ(index->Ordinal(), n);
        }
        for (int i = 0; i < 3000; i += 7) {
            ASSERT_EQ(index->Find(Key(keys[i]).data()), StoreStatus::kOk);
            EXPECT_EQ(index->CurrentValue(), i);
            EXPECT_EQ(index->Ordinal(),
                      std::lower_bound(sorted.begin(), sorted.end(), keys[i]) - sorted.begin());
        }
        EXPECT_EQ(index->SeekOrdinal(3000), StoreStatus::kNotFound);
        EXPECT_EQ(index->SeekOrdinal(-1), StoreStatus::kNotFound);
        ASSERT_EQ(index->SeekOrdinal(0), StoreStatus::kOk);
        const int32_t firstValue = index->CurrentValue();
        ASSERT_EQ(index->First(), StoreStatus::kOk);
        EXPECT_EQ(index->CurrentValue(), firstValue);
        // Next at the end stays on the last key.
        ASSERT_EQ(index->SeekOrdinal(2999), StoreStatus::kOk);
        EXPECT_EQ(index->Next(), StoreStatus::kNotFound);
        EXPECT_EQ(KeyText(index->CurrentKey()), sorted.back());
        EXPECT_EQ(index->Find(Key("<absent").data()), StoreStatus::kNotFound);
        EXPECT_EQ(index->Find(Key("").data()), StoreStatus::kNotFound);

        ASSERT_EQ(index->Close(), StoreStatus::kOk);
        index = Reopen();
    }
    // The file does not depend on the cache size.
    const Bytes mine = ReadFileBytes(Path("i.xtl"));
    index.reset();
    ASSERT_EQ(KeyIndex::Create(Path("i.xtl"), kKeyLength), StoreStatus::kOk);
    KeyIndex::Options options;
    options.cacheBlocks = 1;
    ASSERT_EQ(KeyIndex::Open(Path("i.xtl"), CompareKeyStrings, &index, options), StoreStatus::kOk);
    for (int i = 0; i < 3000; ++i) {
        ASSERT_EQ(index->Insert(Key(keys[i]).data(), i), StoreStatus::kOk);
    }
    ASSERT_EQ(index->Close(), StoreStatus::kOk);
    EXPECT_EQ(ReadFileBytes(Path("i.xtl")), mine);
}

// Keys repeated 500 times, mixed with other keys, inserted in random order: splits leave equal
// keys at the tail of one block and at the head of the following ones. Find must land on the
// first of them and the walk from there must see all 500.
TEST_P(KeyIndexTest, FindAndWalkSeeEveryOneOfManyEqualKeys) {
    auto index = CreateAndOpen();
    const std::vector<std::string> repeated = {"<parent-a@host>", "<parent-m@host>",
                                               "<parent-z@host>"};
    std::vector<std::pair<std::string, int32_t>> inserts;
    for (const std::string& r : repeated) {
        for (int i = 0; i < 500; ++i) {
            inserts.emplace_back(r, static_cast<int32_t>(inserts.size()));
        }
    }
    for (int i = 0; i < 2000; ++i) {
        inserts.emplace_back("<parent-" + NumberedKey(i * 7919 % 100000), inserts.size());
    }
    std::shuffle(inserts.begin(), inserts.end(), std::mt19937(2024));
    std::multiset<std::string> model;
    for (const auto& [text, value] : inserts) {
        ASSERT_EQ(index->Insert(Key(text).data(), value), StoreStatus::kOk);
        model.insert(text);
    }
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "open" : "reopened");
        for (const std::string& r : repeated) {
            EXPECT_EQ(CountEqualFromFind(index.get(), r), 500) << r;
            ASSERT_EQ(index->Find(Key(r).data()), StoreStatus::kOk);
            EXPECT_EQ(index->Ordinal(),
                      static_cast<int32_t>(std::distance(model.begin(), model.lower_bound(r))));
        }
        auto walk = Walk(index.get());
        ASSERT_EQ(walk.size(), model.size());
        EXPECT_TRUE(std::equal(walk.begin(), walk.end(), model.begin(),
                               [](const auto& w, const std::string& m) { return w.first == m; }));
        ASSERT_EQ(index->Close(), StoreStatus::kOk);
        index = Reopen();
    }
}

// Blocks whose first keys are equal: a split of the first block must list its upper half right
// behind it, not behind the other blocks with that first key (one of which ends in greater keys).
TEST_P(KeyIndexTest, SplitOfTheFirstBlockKeepsKeyOrderAmongEqualFirstKeys) {
    auto index = CreateAndOpen();
    const Bytes k = Key("k"), l = Key("l"), y = Key("b");
    for (int i = 0; i < 196; ++i) {
        ASSERT_EQ(index->Insert(k.data(), i), StoreStatus::kOk);  // two blocks of 98 "k"
    }
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(index->Insert(l.data(), 500 + i), StoreStatus::kOk);  // behind the last "k"
    }
    for (int i = 0; i < 98; ++i) {
        ASSERT_EQ(index->Insert(y.data(), 600 + i), StoreStatus::kOk);  // into the first block
    }
    ASSERT_EQ(index->BlockCount(), 3);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "open" : "reopened");
        std::string joined;
        for (const auto& w : Walk(index.get())) {
            joined += w.first;
        }
        EXPECT_EQ(joined, std::string(98, 'b') + std::string(196, 'k') + std::string(5, 'l'));
        EXPECT_EQ(CountEqualFromFind(index.get(), "k"), 196);
        ASSERT_EQ(index->Close(), StoreStatus::kOk);
        index = Reopen();
    }
}

TEST_P(KeyIndexTest, DamagedFilesAreReported) {
    {
        auto index = CreateAndOpen();
        for (int i = 0; i < 250; ++i) {
            ASSERT_EQ(index->Insert(Key(NumberedKey(i)).data(), i), StoreStatus::kOk);
        }
    }
    const Bytes good = ReadFileBytes(Path("i.xtl"));
    ASSERT_EQ(good.size(), kHeader + 2 * kBlockBytes);
    struct Case {
        const char* what;
        std::function<void(Bytes*)> damage;
    };
    const Case cases[] = {
        {"shorter than the header", [](Bytes* b) { b->resize(30); }},
        {"key length 0", [](Bytes* b) { PutI32(b, 27, 0); }},
        {"negative key length", [](Bytes* b) { PutI32(b, 27, -80); }},
        {"huge key length", [](Bytes* b) { PutI32(b, 27, 0x7fffffff); }},
        {"entries per block disagree", [](Bytes* b) { PutI32(b, 23, 196); }},
        {"no blocks", [](Bytes* b) { PutI32(b, 15, 0); }},
        {"negative block count", [](Bytes* b) { PutI32(b, 15, -1); }},
        {"more blocks than the file holds", [](Bytes* b) { PutI32(b, 15, 3); }},
        {"huge block count", [](Bytes* b) { PutI32(b, 15, 0x7fffffff); }},
        {"short last block", [](Bytes* b) { b->resize(b->size() - 1); }},
        {"negative entry count", [](Bytes* b) { PutI32(b, kHeader, -1); }},
        {"entry count above entries per block",
         [](Bytes* b) { PutI32(b, kHeader + kBlockBytes, kPerBlock + 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = good;
        c.damage(&b);
        WriteFileBytes(Path("damaged"), b);
        std::unique_ptr<KeyIndex> index;
        EXPECT_EQ(KeyIndex::Open(Path("damaged"), CompareKeyStrings, &index, Options()),
                  StoreStatus::kReadFailed);
        EXPECT_EQ(index, nullptr);
        EXPECT_EQ(ReadFileBytes(Path("damaged")), b);
    }
    std::unique_ptr<KeyIndex> index;
    EXPECT_EQ(KeyIndex::Open(Path("missing"), CompareKeyStrings, &index, Options()),
              StoreStatus::kCannotOpen);

    // The mark is not checked; a key count left stale (by a crash) is recounted from the blocks.
    Bytes stale = good;
    std::memcpy(stale.data(), "something else!", 15);
    PutI32(&stale, 19, 7);
    WriteFileBytes(Path("stale"), stale);
    ASSERT_EQ(KeyIndex::Open(Path("stale"), CompareKeyStrings, &index, Options()),
              StoreStatus::kOk);
    EXPECT_EQ(index->KeyCount(), 250);
    EXPECT_EQ(index->SeekOrdinal(249), StoreStatus::kOk);
}

// Entries that are out of order inside a block, or blocks whose ranges overlap, give wrong
// answers but never crash or read outside the blocks.
TEST_P(KeyIndexTest, ScrambledEntriesAreWalkedSafely) {
    {
        auto index = CreateAndOpen();
        for (int i = 0; i < 400; ++i) {
            ASSERT_EQ(index->Insert(Key(NumberedKey(i)).data(), i), StoreStatus::kOk);
        }
    }
    Bytes b = ReadFileBytes(Path("i.xtl"));
    std::mt19937 rng(5);
    for (int i = 0; i < 2000; ++i) {
        const size_t at = kHeader + 4 + rng() % (b.size() - kHeader - 4);
        if ((at - kHeader) % kBlockBytes >= 4) {  // keep the entry counts
            b[at] = static_cast<uint8_t>(rng());
        }
    }
    WriteFileBytes(Path("i.xtl"), b);
    auto index = Reopen();
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(Walk(index.get()).size(), 400u);
    for (int i = 0; i < 400; ++i) {
        static_cast<void>(index->Find(Key(NumberedKey(i)).data()));  // found or not, no fault
        ASSERT_EQ(index->Insert(Key(NumberedKey(i)).data(), i), StoreStatus::kOk);
    }
    EXPECT_EQ(Walk(index.get()).size(), 800u);
}

// A failed write leaves the entries in memory; a later Commit writes them.
TEST_P(KeyIndexTest, FailedWritesAreRetriedByCommit) {
    test::FaultyFileSystem fs;
    for (int passing : {0, 1, 2}) {  // a split writes the lower half, the upper half, the counts
        SCOPED_TRACE(passing);
        auto index = CreateAndOpen(&fs);
        for (int i = 0; i < 195; ++i) {
            ASSERT_EQ(index->Insert(Key(NumberedKey(i)).data(), i), StoreStatus::kOk);
        }
        fs.FailWritesAfter(passing);
        EXPECT_EQ(index->Insert(Key(NumberedKey(195)).data(), 195), StoreStatus::kWriteFailed);
        EXPECT_EQ(index->Commit(), StoreStatus::kWriteFailed);
        fs.Heal();
        EXPECT_EQ(index->KeyCount(), 196);
        EXPECT_EQ(index->Commit(), StoreStatus::kOk);
        index.reset();  // closes without anything left to write
        index = Reopen();
        EXPECT_EQ(index->BlockCount(), 2);
        EXPECT_EQ(Walk(index.get()).size(), 196u);
    }
    // Close reports a final write that fails, and closes anyway.
    auto index = Reopen(&fs);
    ASSERT_EQ(index->Insert(Key("x").data(), 1), StoreStatus::kOk);
    fs.shortWrites = true;
    fs.FailWritesAfter(0);
    EXPECT_EQ(index->Close(), StoreStatus::kWriteFailed);
    EXPECT_EQ(index->Close(), StoreStatus::kCannotOpen);
    fs.Heal();

    // Reads that fail while loading a block.
    index = CreateAndOpen(&fs);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(index->Insert(Key(NumberedKey(i)).data(), i), StoreStatus::kOk);
    }
    ASSERT_EQ(index->Close(), StoreStatus::kOk);
    KeyIndex::Options small = Options(&fs);
    small.cacheBlocks = 1;
    ASSERT_EQ(KeyIndex::Open(Path("i.xtl"), CompareKeyStrings, &index, small), StoreStatus::kOk);
    fs.FailReadsAfter(0);
    EXPECT_EQ(index->SeekOrdinal(999), StoreStatus::kReadFailed);
    EXPECT_EQ(index->CurrentKey(), nullptr);
    EXPECT_EQ(index->Next(), StoreStatus::kNotFound);
    EXPECT_EQ(index->Insert(Key("x").data(), 1), StoreStatus::kReadFailed);
    fs.Heal();
    EXPECT_EQ(index->KeyCount(), 1000);
    ASSERT_EQ(index->SeekOrdinal(999), StoreStatus::kOk);
    EXPECT_EQ(KeyText(index->CurrentKey()), NumberedKey(999));
}

}  // namespace
}  // namespace store
