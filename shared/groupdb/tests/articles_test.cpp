// Article operations: selection and fields, marks, counts, quote prefixes, the thread iterator.
// Article texts, stored and fetched on demand through a plug-in, are tested with the transport
// sessions (reader/transport/tests).
#include <gtest/gtest.h>

#include <algorithm>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/tests/temp_device.h"
#include "shared/groupdb/group_database.h"
#include "shared/groupdb/tests/group_fixture.h"
#include "shared/store/format.h"
#include "shared/store/tests/failing_file_system.h"

namespace groupdb::testing {
namespace {

namespace fs = std::filesystem;

// Counts the engine's opens of article lists (.ttl files).
class CountingFileSystem : public store::FileSystem {
  public:
    std::unique_ptr<store::File> Open(const std::string& path, Mode mode) override {
        if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".ttl") == 0)
            ++articleListOpens;
        return store::DefaultFileSystem()->Open(path, mode);
    }
    int articleListOpens = 0;
};

// Sets a file's last-write time an hour back (a list that has settled).
void AgeFile(const std::string& path) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

using Articles = GroupTest;

TEST_F(Articles, SelectionAndFieldsUseTheGroupCodePageWithTheAnsiFallback) {
    GroupDatabase db;
    ASSERT_TRUE(db.Create(0, u"g", u"news", 14, -2));
    Add(db, MakeRecord("<a@x>", "", Utc(2026, 3, 4, 9, 7, 3), "Jos\xe9", "Caf\xe9"));
    Add(db, MakeRecord("<b@x>", "<a@x>", Utc(2026, 3, 4, 10)));
    EXPECT_EQ(db.ArticleCount(), 2);
    EXPECT_FALSE(db.SelectById("<none@x>"));
    EXPECT_FALSE(db.SelectByNumber(2));
    EXPECT_FALSE(db.SelectByNumber(-1));
    ASSERT_TRUE(db.SelectById("<b@x>"));
    EXPECT_EQ(db.currentNumber(), 1);
    EXPECT_EQ(db.MessageId(), "<b@x>");
    ASSERT_TRUE(db.SelectByNumber(0));

    const struct {
        uint32_t codePage;
        std::u16string author;
    } cases[] = {
        {1251, u"Jos\u0439"},   // 0xE9 in Windows-1251
        {1252, u"Jos\u00e9"},   // in Windows-1252
        {52936, u"Jos\u00e9"},  // HZ cannot be converted here: the ANSI code page (1252)
        {20866, u"Jos\u0418"},  // KOI8-R
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(db.SetCodePage(c.codePage));
        EXPECT_EQ(db.Author(), c.author) << c.codePage;
    }
    ASSERT_TRUE(db.SetCodePage(1252));
    EXPECT_EQ(db.Subject(), u"Caf\u00e9");
    EXPECT_EQ(db.DateText(),
              platform::Utf8ToUtf16(message::FormatDate(Utc(2026, 3, 4, 9, 7, 3), false)));
}

TEST_F(Articles, MarksAndWholeGroupMarks) {
    GroupDatabase db;
    ASSERT_TRUE(db.Create(0, u"g", u"news", 14, -2));
    for (int i = 0; i < 4; ++i)
        Add(db, MakeRecord("<m" + std::to_string(i) + "@x>", "", Utc(2026, 3, 4, i)));

    ASSERT_TRUE(db.SetRead(0, true));
    ASSERT_TRUE(db.SetLocked(1, 1));
    ASSERT_TRUE(db.Delete(1));  // locked: unchanged
    ASSERT_TRUE(db.Delete(2));
    ASSERT_TRUE(db.SelectByNumber(0));
    EXPECT_TRUE(db.IsRead());
    EXPECT_EQ(db.current().readMark(), 1);
    EXPECT_TRUE(db.current().HasFlag(kArticleRead));
    ASSERT_TRUE(db.SelectByNumber(1));
    EXPECT_TRUE(db.IsLocked());
    EXPECT_FALSE(db.IsDeleted());
    ASSERT_TRUE(db.SelectByNumber(2));
    EXPECT_TRUE(db.IsDeleted());
    ASSERT_TRUE(db.Undelete(2));
    ASSERT_TRUE(db.SelectByNumber(2));
    EXPECT_FALSE(db.IsDeleted());

    ASSERT_TRUE(db.SetAllRead(true));
    ASSERT_TRUE(db.SetAllRead(false));  // clears both the mark and bit 3 everywhere
    ASSERT_TRUE(db.DeleteAll());
    db.Close();
    ASSERT_TRUE(db.Open(u"g"));
    for (int32_t n = 0; n < 4; ++n) {
        ASSERT_TRUE(db.SelectByNumber(n));
        EXPECT_EQ(db.current().readMark(), 0) << n;
        EXPECT_FALSE(db.current().HasFlag(kArticleRead)) << n;
        EXPECT_EQ(db.IsDeleted(), n != 1) << n;  // the locked one stays
    }
    db.Close();
    EXPECT_FALSE(db.SetRead(0, true));  // nothing open: nothing happens
}

TEST_F(Articles, CountsAreCachedUntilTheArticleListChanges) {
    GroupDatabase db;
    ASSERT_TRUE(db.Create(0, u"g", u"news", 14, -2));
    for (int i = 0; i < 6; ++i)
        Add(db, MakeRecord("<c" + std::to_string(i) + "@x>", "", Utc(2026, 3, 4, i)));
    ASSERT_TRUE(db.SetRead(0, true));
    ASSERT_TRUE(db.SetLocked(1, 1));  // locked and unread: not unread
    ASSERT_TRUE(db.Delete(2));
    ASSERT_TRUE(db.SetRead(3, true));
    ASSERT_TRUE(db.Delete(3));
    ASSERT_TRUE(db.SetPassive(true));

    GroupCounts counts;
    EXPECT_FALSE(GroupDatabase::Counts(u"g", &counts));  // busy while open
    db.Close();
    AgeFile(Host("g.ttl"));

    CountingFileSystem counting;
    GroupDatabaseOptions options;
    options.fs = &counting;
    ASSERT_TRUE(GroupDatabase::Counts(u"g", &counts, options));
    EXPECT_EQ(counts.total, 4);
    EXPECT_EQ(counts.unread, 2);
    EXPECT_EQ(counts.locked, 1);
    EXPECT_TRUE(counts.passive);
    EXPECT_EQ(counting.articleListOpens, 1);

    GroupCounts again;
    ASSERT_TRUE(GroupDatabase::Counts(u"g", &again, options));
    EXPECT_EQ(counting.articleListOpens, 1);  // answered from the header
    EXPECT_EQ(again.total, 4);
    EXPECT_EQ(again.unread, 2);
    EXPECT_EQ(again.locked, 1);

    // A change of .ttl is counted again, also right after the write.
    ASSERT_TRUE(db.Open(u"g"));
    ASSERT_TRUE(db.SetRead(4, true));
    db.Close();
    ASSERT_TRUE(GroupDatabase::Counts(u"g", &again, options));
    EXPECT_EQ(counting.articleListOpens, 2);
    EXPECT_EQ(again.unread, 1);
    ASSERT_TRUE(db.Open(u"g"));
    ASSERT_TRUE(db.SetRead(5, true));  // within the same second
    db.Close();
    ASSERT_TRUE(GroupDatabase::Counts(u"g", &again, options));
    EXPECT_EQ(again.unread, 0);

    // A group with a backup is not counted.
    fs::copy_file(Host("g.eco"), Host("g.eco.backup"));
    EXPECT_FALSE(GroupDatabase::Counts(u"g", &again, options));
    EXPECT_FALSE(GroupDatabase::Counts(u"nothing", &again, options));
}

// A write that fails says why: the caller tells a full device and a full text file (which a
// pack empties) from other failures. A failure in the texts appends no record.
TEST_F(Articles, AddArticleSaysWhyAWriteFailed) {
    struct Case {
        const char* extension;
        int error;
        WriteFailure failure;
        bool recordLeft;  // appended, its commit failed (retried by the next one)
    };
    const Case cases[] = {
        {".bdy", ENOSPC, WriteFailure::kNoSpace, false},
        {".bdy", EDQUOT, WriteFailure::kNoSpace, false},
        {".bdy", EFBIG, WriteFailure::kTextFileFull, false},
        {".bdy", EIO, WriteFailure::kStore, false},
        {".ttl", ENOSPC, WriteFailure::kNoSpace, true},
        {".ttl", EFBIG, WriteFailure::kStore, true},  // only .bdy is packed smaller
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.extension) + " errno " + std::to_string(c.error));
        store::test::FailingFileSystem failing;
        GroupDatabaseOptions options;
        options.fs = &failing;
        GroupDatabase db(options);
        ASSERT_TRUE(db.Create(0, u"g", u"news", 14, -2));
        Add(db, MakeRecord("<ok@x>", "", Utc(2026, 3, 4, 1)));
        EXPECT_EQ(db.LastWriteError().failure, WriteFailure::kNone);
        const int64_t bdySize = static_cast<int64_t>(fs::file_size(Host("g.bdy")));

        failing.failWhen = store::test::FailingFileSystem::PathEndsWith(c.extension);
        failing.error = c.error;
        ArticleRecord record = MakeRecord("<full@x>", "", Utc(2026, 3, 4, 2));
        const std::string text = "text\n";
        const std::string source = "source\n";
        EXPECT_FALSE(db.AddArticle(&record, &text, &source, true));
        EXPECT_EQ(db.LastWriteError().failure, c.failure);
        EXPECT_EQ(db.LastWriteError().status, store::StoreStatus::kWriteFailed);
        EXPECT_EQ(db.RecordCount(), c.recordLeft ? 2 : 1);
        failing.failWhen = nullptr;
        if (std::string(c.extension) == ".bdy") {
            EXPECT_EQ(static_cast<int64_t>(fs::file_size(Host("g.bdy"))), bdySize);
        }

        // The next store works again and clears the reason.
        Add(db, MakeRecord("<later@x>", "", Utc(2026, 3, 4, 3)));
        EXPECT_EQ(db.LastWriteError().failure, WriteFailure::kNone);
        db.Close();
    }
}

// .bdy cannot pass 2 GB (its blob offsets are 32-bit): an article that does not fit any more
// is refused as a full text file, and nothing is written.
TEST_F(Articles, AddArticleRefusesATextThatWouldPassTheBlobLimit) {
    GroupDatabase db;
    ASSERT_TRUE(db.Create(0, u"g", u"news", 14, -2));
    db.Close();
    const uintmax_t nearlyFull = (uintmax_t{1} << 31) - 64;
    fs::resize_file(Host("g.bdy"), nearlyFull);  // sparse: takes no room
    ASSERT_TRUE(db.Open(u"g"));
    ArticleRecord record = MakeRecord("<big@x>", "", Utc(2026, 3, 4, 2));
    const std::string text(100, 'x');
    EXPECT_FALSE(db.AddArticle(&record, &text, nullptr, true));
    EXPECT_EQ(db.LastWriteError().failure, WriteFailure::kTextFileFull);
    EXPECT_EQ(db.RecordCount(), 0);
    EXPECT_EQ(fs::file_size(Host("g.bdy")), nearlyFull);
    const std::string small(10, 'x');  // still fits
    EXPECT_TRUE(db.AddArticle(&record, &small, nullptr, true));
}

// An index cannot pass 2 GB either (its block offsets are 32-bit): once an index's file is at
// that size and the block a key goes to is full, the article is refused before anything is
// written, so no record is left that the indexes do not know.
TEST_F(Articles, AddArticleRefusesAnArticleThatAFullIndexCannotTake) {
    constexpr int64_t kBlockBytes = store::index_format::kBlockSize;
    constexpr int32_t kPerBlock = kBlockBytes / (groupdb::kKeyLength + 4);
    // The first block count at which a split could not add its block.
    const int32_t blocksAtLimit = static_cast<int32_t>(
        (int64_t{INT32_MAX} - store::index_format::kFirstBlockOffset) / kBlockBytes);
    for (const char* extension : {".xtl", ".ytl", ".ids"}) {
        SCOPED_TRACE(extension);
        GroupDatabase db;
        ASSERT_TRUE(db.Create(0, u"g", u"news", 14, -2));
        for (int i = 0; i < kPerBlock; ++i)  // block 0 of every index is full
            Add(db, MakeRecord("<" + std::to_string(i) + "@x>", "", Utc(2026, 3, 4, 1)));
        db.Close();
        const std::string index = Host(std::string("g") + extension);
        fs::resize_file(index, static_cast<uintmax_t>(store::index_format::kFirstBlockOffset +
                                                      blocksAtLimit * kBlockBytes));  // sparse
        {
            std::fstream file(index, std::ios::in | std::ios::out | std::ios::binary);
            const uint8_t count[4] = {static_cast<uint8_t>(blocksAtLimit),
                                      static_cast<uint8_t>(blocksAtLimit >> 8),
                                      static_cast<uint8_t>(blocksAtLimit >> 16),
                                      static_cast<uint8_t>(blocksAtLimit >> 24)};
            file.seekp(store::index_format::kBlockCountOffset);
            file.write(reinterpret_cast<const char*>(count), sizeof count);
        }
        const uintmax_t sizes[] = {fs::file_size(Host("g.ttl")), fs::file_size(Host("g.bdy"))};
        ASSERT_TRUE(db.Open(u"g"));
        ArticleRecord record = MakeRecord("<more@x>", "", Utc(2026, 3, 4, 2));
        const std::string text = "text\n";
        EXPECT_FALSE(db.AddArticle(&record, &text, &text, true));
        EXPECT_EQ(db.LastWriteError().failure, WriteFailure::kIndexFull);
        EXPECT_EQ(db.RecordCount(), kPerBlock);
        EXPECT_EQ(db.ArticleCount(), kPerBlock);
        EXPECT_FALSE(db.WasSeen("<more@x>"));
        db.Close();
        EXPECT_EQ(fs::file_size(Host("g.ttl")), sizes[0]);
        EXPECT_EQ(fs::file_size(Host("g.bdy")), sizes[1]);
    }
}

TEST_F(Articles, QuotePrefix) {
    const struct {
        std::u16string author;
        std::u16string prefix;
    } cases[] = {
        {u"John Smith", u"JS>"},
        {u"\"john\"", u"j>"},
        {u"  \"Anna Maria\" <am@x>", u"AM>"},
        {u"1st Poster", u">"},
        {u"John <js@x>", u"J>"},
        {u"   ", u">"},
        {u"", u">"},
        {u"\u0418\u0432\u0430\u043d \u041f\u0435\u0442\u0440\u043e\u0432", u"\u0418\u041f>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GroupDatabase::QuotePrefixOf(c.author, false), c.prefix);
    EXPECT_EQ(GroupDatabase::QuotePrefixOf(u"John Smith", true), u">");

    GroupDatabase db;
    EXPECT_EQ(db.QuotePrefix(u"John Smith"), u"JS>");
    settings::SettingsStore store;
    store.WriteInt(settings::kNoInitialsInQuote.name, 1);
    EXPECT_EQ(db.QuotePrefix(u"John Smith"), u">");
}

// Walks the current level, answering the record numbers in order.
std::vector<int32_t> Walk(GroupDatabase& db) {
    std::vector<int32_t> order;
    while (db.NextInLevel())
        order.push_back(db.currentNumber());
    return order;
}

TEST_F(Articles, ThreadIteratorOrdersThreadStartsAndChildren) {
    GroupDatabase db;
    ASSERT_TRUE(db.Create(0, u"g", u"news", 14, -2));
    // n: 0 t1 10:00; 1 r1 -> t1 12:00; 2 r2 -> t1 11:00; 3 r3 -> t1 11:00 (tie with r2);
    // 4 orphan -> never stored 09:00; 5 t2 10:00 (tie with t1); 6 rr -> r1 13:00.
    Add(db, MakeRecord("<t1>", "", Utc(2026, 3, 4, 10)));
    Add(db, MakeRecord("<r1>", "<t1>", Utc(2026, 3, 4, 12)));
    Add(db, MakeRecord("<r2>", "<t1>", Utc(2026, 3, 4, 11)));
    Add(db, MakeRecord("<r3>", "<t1>", Utc(2026, 3, 4, 11)));
    Add(db, MakeRecord("<o>", "<gone>", Utc(2026, 3, 4, 9)));
    Add(db, MakeRecord("<t2>", "", Utc(2026, 3, 4, 10)));
    Add(db, MakeRecord("<rr>", "<r1>", Utc(2026, 3, 4, 13)));

    ASSERT_TRUE(db.BeginChildren(""));
    EXPECT_EQ(Walk(db), (std::vector<int32_t>{4, 0, 5}));  // ties in record order
    EXPECT_FALSE(db.NextInLevel());                        // the used-up list is gone

    ASSERT_TRUE(db.BeginChildren("<t1>"));
    // Ties in parent-index order: the index keeps a newer equal key before older ones.
    EXPECT_EQ(Walk(db), (std::vector<int32_t>{3, 2, 1}));
    ASSERT_TRUE(db.BeginChildren("<r1>"));
    EXPECT_EQ(Walk(db), (std::vector<int32_t>{6}));
    ASSERT_TRUE(db.BeginChildren("<rr>"));
    EXPECT_EQ(Walk(db), (std::vector<int32_t>{}));

    // The tree's depth-first walk over nested levels.
    std::vector<std::pair<int32_t, int32_t>> visits;  // (depth, n)
    std::function<void()> walkLevel = [&]() {
        while (db.NextInLevel()) {
            const int32_t n = db.currentNumber();
            const std::string id = db.MessageId();
            visits.emplace_back(db.Depth(), n);
            if (db.PushLevel()) {
                ASSERT_TRUE(db.BeginChildren(id));
                walkLevel();
                ASSERT_TRUE(db.PopLevel());
            }
        }
    };
    ASSERT_TRUE(db.BeginChildren(""));
    walkLevel();
    EXPECT_EQ(visits, (std::vector<std::pair<int32_t, int32_t>>{
                          {0, 4}, {0, 0}, {1, 3}, {1, 2}, {1, 1}, {2, 6}, {0, 5}}));

    ASSERT_TRUE(db.BeginAll(false));
    EXPECT_EQ(Walk(db), (std::vector<int32_t>{4, 0, 5, 2, 3, 1, 6}));
    ASSERT_TRUE(db.BeginAll(true));
    EXPECT_EQ(Walk(db), (std::vector<int32_t>{6, 1, 3, 2, 5, 0, 4}));

    for (int i = 0; i < kMaxDepth - 1; ++i)
        ASSERT_TRUE(db.PushLevel()) << i;
    EXPECT_EQ(db.Depth(), 49);
    EXPECT_FALSE(db.PushLevel());
    for (int i = 0; i < kMaxDepth - 1; ++i)
        ASSERT_TRUE(db.PopLevel());
    EXPECT_FALSE(db.PopLevel());
}

// The iterator answers "no replies" for a leaf without the parent index once it has walked the
// group; articles added afterwards (a reply to a leaf, an orphan whose parent then arrives)
// must still be found, as must a parent id longer than a key.
TEST_F(Articles, ThreadIteratorSeesArticlesAddedAfterAWalk) {
    GroupDatabase db;
    ASSERT_TRUE(db.Create(0, u"g", u"news", 14, -2));
    const std::string longId = "<" + std::string(120, 'l') + ">";
    Add(db, MakeRecord("<t>", "", Utc(2026, 3, 4, 10)));
    Add(db, MakeRecord("<leaf>", "<t>", Utc(2026, 3, 4, 11)));
    Add(db, MakeRecord("<orphan>", "<late>", Utc(2026, 3, 4, 12)));
    ASSERT_TRUE(db.BeginChildren(""));
    EXPECT_EQ(Walk(db), (std::vector<int32_t>{0, 2}));
    ASSERT_TRUE(db.BeginChildren("<leaf>"));
    EXPECT_EQ(Walk(db), (std::vector<int32_t>{}));

    Add(db, MakeRecord("<reply>", "<leaf>", Utc(2026, 3, 4, 13)));
    Add(db, MakeRecord("<late>", "", Utc(2026, 3, 4, 9)));
    Add(db, MakeRecord(longId, "<t>", Utc(2026, 3, 4, 14)));
    Add(db, MakeRecord("<deep>", longId, Utc(2026, 3, 4, 15)));
    ASSERT_TRUE(db.BeginChildren("<leaf>"));
    EXPECT_EQ(Walk(db), (std::vector<int32_t>{3}));
    ASSERT_TRUE(db.BeginChildren(longId));
    EXPECT_EQ(Walk(db), (std::vector<int32_t>{6}));
    ASSERT_TRUE(db.BeginChildren(""));
    EXPECT_EQ(Walk(db), (std::vector<int32_t>{4, 0}));  // the orphan's parent came
    ASSERT_TRUE(db.BeginChildren("<late>"));
    EXPECT_EQ(Walk(db), (std::vector<int32_t>{2}));
}

// The whole-tree walk shows every stored article once, whatever the references say: a loop,
// a self-reference and a chain deeper than the iterator's levels hide nothing.
TEST_F(Articles, ThreadWalkShowsEveryArticleOnce) {
    GroupDatabase db;
    ASSERT_TRUE(db.Create(0, u"g", u"news", 14, -2));
    // n: 0 t 10:00; 1 r -> t 11:00; 2 a -> b 09:00 and 3 b -> a 08:00 (a loop);
    // 4 self -> self 07:00; 5 .. 64 a chain of 60 replies below t, 12:00 on.
    Add(db, MakeRecord("<t>", "", Utc(2026, 3, 4, 10)));
    Add(db, MakeRecord("<r>", "<t>", Utc(2026, 3, 4, 11)));
    Add(db, MakeRecord("<a>", "<b>", Utc(2026, 3, 4, 9)));
    Add(db, MakeRecord("<b>", "<a>", Utc(2026, 3, 4, 8)));
    Add(db, MakeRecord("<self>", "<self>", Utc(2026, 3, 4, 7)));
    std::string parent = "<t>";
    for (int i = 0; i < 60; ++i) {
        const std::string id = "<c" + std::to_string(i) + ">";
        Add(db, MakeRecord(id, parent, Utc(2026, 3, 4, 12, i)));
        parent = id;
    }

    std::vector<GroupDatabase::ThreadEntry> walk;
    ASSERT_TRUE(db.WalkThreads(&walk));
    ASSERT_EQ(walk.size(), 65u);
    std::vector<int32_t> seen(65, 0);
    for (const auto& entry : walk)
        ++seen[static_cast<size_t>(entry.number)];
    EXPECT_EQ(seen, std::vector<int32_t>(65, 1));

    // The start, its reply, then the chain down to the deepest level, where the rest hangs.
    EXPECT_EQ(walk[0].number, 0);
    EXPECT_EQ(walk[0].depth, 0);
    EXPECT_EQ(walk[1].number, 1);  // 11:00 before the chain's 12:00
    EXPECT_EQ(walk[1].depth, 1);
    for (int i = 0; i < 60; ++i) {
        EXPECT_EQ(walk[static_cast<size_t>(2 + i)].number, 5 + i);
        EXPECT_EQ(walk[static_cast<size_t>(2 + i)].depth, std::min(i + 1, kMaxDepth - 1));
    }
    // What no start leads to, from its earliest article: the self-reference, then the loop
    // from b (08:00) with a below it.
    const std::vector<std::pair<int32_t, int32_t>> rest = {{walk[62].number, walk[62].depth},
                                                           {walk[63].number, walk[63].depth},
                                                           {walk[64].number, walk[64].depth}};
    EXPECT_EQ(rest, (std::vector<std::pair<int32_t, int32_t>>{{4, 0}, {3, 0}, {2, 1}}));
}

TEST_F(Articles, ThreadIteratorFindsManyEqualParentsAcrossIndexBlocks) {
    GroupDatabase db;
    ASSERT_TRUE(db.Create(0, u"g", u"news", 14, -2));
    // 500 replies to one parent among other keys, enough to split the parent index several
    // times; every reply must be listed once, in time order.
    Add(db, MakeRecord("<p>", "", Utc(2026, 1, 1)));
    for (int i = 0; i < 1000; ++i) {
        const bool reply = i % 2 == 0;
        const int minute = (i * 7919) % 1000;
        Add(db, MakeRecord("<k" + std::to_string(i) + ">",
                           reply ? "<p>" : "<o" + std::to_string(i) + ">",
                           Utc(2026, 1, 2, minute / 60, minute % 60, i % 60)));
    }
    ASSERT_TRUE(db.BeginChildren("<p>"));
    std::vector<int32_t> order = Walk(db);
    ASSERT_EQ(order.size(), 500u);
    std::string previous;
    for (int32_t n : order) {
        ASSERT_TRUE(db.SelectByNumber(n));
        char key[kTimeKeyLength];
        db.current().TimeKey(key);
        const std::string now(key, kTimeKeyLength);
        EXPECT_LE(previous, now);
        EXPECT_EQ(db.current().parentId(), "<p>");
        previous = now;
    }
}

}  // namespace
}  // namespace groupdb::testing
