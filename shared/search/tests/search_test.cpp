// The search index over real group files: the query language as a table of what each query must
// and must not find; deletions, packs and replaced groups leave no ghosts; read marks and texts
// that arrive later are taken over; a damaged index file is made anew; what is typed never acts
// as the index's query syntax.
#include "shared/search/search_index.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "shared/groupdb/maintenance.h"
#include "shared/groupdb/tests/group_fixture.h"
#include "shared/search/search_query.h"

namespace search {
namespace {

using groupdb::testing::MakeRecord;
using groupdb::testing::Utc;

class SearchTest : public groupdb::testing::GroupTest {
  protected:
    // Two groups of articles in several scripts (UTF-8 texts, as the group's code page says).
    void SetUp() override {
        GroupTest::SetUp();
        struct Article {
            const char* group;
            const char* id;
            const char* from;
            const char* subject;
            const char* text;
            int day;
        };
        const Article articles[] = {
            {"comp.sync", "<1@x>", "Ann Lee <ann@x>", "Synchronization over slow links",
             "Compression pays below fifteen megabytes per second.\n", 1},
            {"comp.sync", "<2@x>", "Bob <bob@x>", "Re: Synchronization over slow links",
             "I synchronize from cron every few minutes.\n", 2},
            {"comp.sync", "<3@x>", "J\xc3\xbcrgen Gro\xc3\x9f <jg@x>",
             "Gr\xc3\xbc\xc3\x9f"
             "e aus K\xc3\xb6ln",
             "Ein sch\xc3\xb6ner Tag am Rhein.\n", 3},
            {"fido7.ru", "<4@x>",
             "\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd <ivan@x>",  // Иван
             "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xd0\xbc\xd0\xb8\xd1\x80",  // Привет
                                                                                           // мир
             "\xd0\x9a\xd0\xb0\xd0\xba \xd0\xb4\xd0\xb5\xd0\xbb\xd0\xb0?\n", 4},  // Как дела?
            {"fido7.ru", "<5@x>", "Tanaka <t@x>",
             "\xe6\x9d\xb1\xe4\xba\xac\xe3\x81\xae\xe5\xa4\xa9\xe6\xb0\x97",  // 東京の天気
             "\xe6\x98\x8e\xe6\x97\xa5\xe3\x81\xaf\xe6\x99\xb4\xe3\x82\x8c\n", 5},  // 明日は晴れ
            {"fido7.ru", "<6@x>", "Ann Lee <ann@x>", "Phrases and words",
             "The quick brown fox jumps over the lazy dog.\n", 6},
        };
        for (const char* group : {"comp.sync", "fido7.ru"}) {
            groupdb::GroupDatabase db;
            ASSERT_TRUE(db.Create(0, platform::Utf8ToUtf16(group), u"news.example.org", 30, 0));
            ASSERT_TRUE(db.SetCodePage(65001));
            for (const Article& a : articles) {
                if (std::string(a.group) == group)
                    Add(db, MakeRecord(a.id, "", Utc(2026, 12, a.day, 12), a.from, a.subject),
                        a.text);
            }
        }
    }

    std::set<std::string> Find(const std::string& query, std::u16string only = {}) {
        SearchIndex index;
        std::u16string error;
        EXPECT_TRUE(index.Open(&error)) << platform::Utf16ToUtf8(error);
        std::vector<SearchHit> hits;
        SearchOptions options;
        options.onlyGroup = std::move(only);
        EXPECT_TRUE(index.Search(query, options, &hits, &error))
            << query << ": " << platform::Utf16ToUtf8(error);
        std::set<std::string> ids;
        for (const SearchHit& hit : hits)
            ids.insert(hit.messageId);
        return ids;
    }
};

TEST_F(SearchTest, QueriesFindWhatTheyMustAndNothingElse) {
    const struct {
        const char* query;
        std::set<std::string> found;
    } cases[] = {
        {"synchronization", {"<1@x>", "<2@x>"}},
        {"SYNCHRONIZATION links", {"<1@x>", "<2@x>"}},
        {"sync*", {"<1@x>", "<2@x>"}},
        {"synchronize", {"<2@x>"}},  // the body's word
        {"\"slow links\"", {"<1@x>", "<2@x>"}},
        {"\"links slow\"", {}},
        {"\"brown fox\"", {"<6@x>"}},
        {"from:ann", {"<1@x>", "<6@x>"}},
        {"from:ann subject:phrases", {"<6@x>"}},
        {"subject:fox", {}},  // only in the body
        {"koln", {"<3@x>"}},  // accents folded
        {"K\xc3\x96LN", {"<3@x>"}},
        {"j\xc3\xbcrgen", {"<3@x>"}},
        {"\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82", {"<4@x>"}},  // привет, case folded
        {"\xd0\x94\xd0\x95\xd0\x9b\xd0\x90", {"<4@x>"}},                  // ДЕЛА in the body
        {"\xe6\x9d\xb1\xe4\xba\xac", {"<5@x>"}},                          // 東京 inside a run
        {"\xe6\x99\xb4\xe3\x82\x8c", {"<5@x>"}},                          // 晴れ in the body
        {"\xe4\xba\xac\xe6\x9d\xb1", {}},                                 // 京東: not in order
        {"group:comp.sync", {"<1@x>", "<2@x>", "<3@x>"}},
        {"group:fido7.* ann", {"<6@x>"}},
        {"group:comp.* ann", {"<1@x>"}},
        {"after:2026-12-05", {"<5@x>", "<6@x>"}},
        {"before:2026-12-02", {"<1@x>"}},
        {"after:2026-12-02 before:2026-12-04 group:comp.sync", {"<2@x>", "<3@x>"}},
        {"unread group:fido7.ru", {"<4@x>", "<5@x>", "<6@x>"}},
        {"\"unread\"", {}},
        // Syntax of the index's own query language is only ever a word.
        {"fox OR nothing", {}},
        {"NEAR(fox dog)", {}},
        {"sender:ann", {}},
        {"\"fox", {"<6@x>"}},
        {"body:fox", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Find(c.query), c.found) << c.query;
    EXPECT_EQ(Find("ann", u"fido7.ru"), std::set<std::string>({"<6@x>"}));
}

TEST_F(SearchTest, BadQueriesSayWhy) {
    SearchIndex index;
    std::u16string error;
    ASSERT_TRUE(index.Open(&error));
    std::vector<SearchHit> hits;
    for (const char* query :
         {"", "   ", "after:yesterday", "before:2026-13-01", "from:", "group:"}) {
        error.clear();
        EXPECT_FALSE(index.Search(query, SearchOptions(), &hits, &error)) << query;
        EXPECT_FALSE(error.empty()) << query;
    }
}

// What changes in the groups shows at the next search: new, deleted, read and packed articles,
// texts downloaded later, and a group unsubscribed or replaced by another of the same name.
TEST_F(SearchTest, TheIndexFollowsTheGroupsWithoutGhosts) {
    ASSERT_EQ(Find("fox"), std::set<std::string>({"<6@x>"}));
    {
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Open(u"fido7.ru"));
        // A header-only article: found by its headers, by its text once it is there.
        groupdb::ArticleRecord record =
            MakeRecord("<7@x>", "", Utc(2026, 12, 7, 9), "Cid <c@x>", "Headers only");
        int32_t n = -1;
        ASSERT_TRUE(db.AddArticle(&record, nullptr, nullptr, true, &n));
        ASSERT_TRUE(db.Delete(2));         // <6@x>
        ASSERT_TRUE(db.SetRead(0, true));  // <4@x>
    }
    EXPECT_EQ(Find("fox"), std::set<std::string>());
    EXPECT_EQ(Find("headers"), std::set<std::string>({"<7@x>"}));
    EXPECT_EQ(Find("unread group:fido7.ru"), std::set<std::string>({"<5@x>", "<7@x>"}));
    EXPECT_EQ(Find("zebra"), std::set<std::string>());

    {
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Open(u"fido7.ru"));
        groupdb::PackOptions pack;
        pack.nowSeconds = UnixSeconds(Utc(2026, 12, 9));  // nothing expires yet
        ASSERT_TRUE(db.Pack(pack));
        ASSERT_EQ(db.RecordCount(), 3);  // <6@x> goes for good, records are numbered anew
    }
    EXPECT_EQ(Find("fox"), std::set<std::string>());
    EXPECT_EQ(Find("headers"), std::set<std::string>({"<7@x>"}));
    EXPECT_EQ(Find("\xe6\x9d\xb1\xe4\xba\xac"), std::set<std::string>({"<5@x>"}));

    // Replaced by a new group of the same name, then unsubscribed.
    {
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Create(0, u"comp.sync", u"news.example.org", 0, 0));
        Add(db, MakeRecord("<8@x>", "", Utc(2026, 12, 8, 9), "Dan <d@x>", "Zebra crossing"));
    }
    EXPECT_EQ(Find("synchronization"), std::set<std::string>());
    EXPECT_EQ(Find("zebra"), std::set<std::string>({"<8@x>"}));
    {
        groupdb::GroupDatabase db;
        ASSERT_TRUE(groupdb::Unsubscribe(&db, u"comp.sync"));
    }
    EXPECT_EQ(Find("zebra"), std::set<std::string>());
}

TEST_F(SearchTest, ADamagedIndexIsMadeAnew) {
    ASSERT_EQ(Find("fox"), std::set<std::string>({"<6@x>"}));
    const std::string path = SearchIndex::FilePath();
    for (const char* suffix : {"-wal", "-shm"})
        std::remove((path + suffix).c_str());
    platform::testing::WriteHostFile(path, std::string(8192, 'x'));
    SearchIndex index;
    std::u16string error;
    ASSERT_TRUE(index.Open(&error));
    EXPECT_TRUE(index.rebuilt());
    std::vector<SearchHit> hits;
    RefreshReport report;
    ASSERT_TRUE(index.Search("fox", SearchOptions(), &hits, &error, &report));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].messageId, "<6@x>");
    EXPECT_EQ(hits[0].groupName, u"fido7.ru");
    EXPECT_TRUE(report.rebuilt);
    EXPECT_EQ(report.articlesAdded, 6);
}

// Groups new to the index are built side by side in scratch files and copied in: they find what
// the same groups indexed in place find, and take later changes as any other group does.
TEST_F(SearchTest, GroupsBuiltAsideFindWhatGroupsBuiltInPlaceFind) {
    constexpr int kArticles = 2500;  // enough to be built aside
    for (int g = 0; g < 2; ++g) {
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Create(0, u"big." + platform::Utf8ToUtf16(std::to_string(g)),
                              u"news.example.org", 30, 0));
        for (int i = 0; i < kArticles; ++i) {
            const std::string n = std::to_string(g) + "x" + std::to_string(i);
            Add(db,
                MakeRecord("<b" + n + "@x>", "", Utc(2026, 11, 1 + i / 200, (i / 10) % 24),
                           i % 5 == 0 ? "Ann <ann@x>" : "Bob <bob@x>", "Note " + n),
                "common text tok" + n + (i % 7 == 0 ? " quick brown fox" : "") + "\n");
        }
    }
    const char* queries[] = {
        "common",          "tok1x1234",    "tok0x12*",         "\"brown fox\"",
        "from:ann fox",    "subject:note", "after:2026-11-05", "before:2026-11-03 fox",
        "group:big.1 ann", "fox"};
    const auto findAll = [&](int threads, std::vector<std::set<std::string>>* found) {
        for (const char* suffix : {"", "-wal", "-shm"})
            std::remove((SearchIndex::FilePath() + suffix).c_str());
        SearchIndex index;
        index.SetBuildThreads(threads);
        std::u16string error;
        ASSERT_TRUE(index.Open(&error));
        SearchOptions options;
        options.limit = 10000;
        found->clear();
        for (const char* query : queries) {
            std::vector<SearchHit> hits;
            ASSERT_TRUE(index.Search(query, options, &hits, &error)) << query;
            std::set<std::string> ids;
            for (const SearchHit& hit : hits)
                ids.insert(hit.messageId);
            found->push_back(std::move(ids));
        }
    };
    const auto scratchFiles = [] {
        const std::filesystem::path index(SearchIndex::FilePath());
        int files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(index.parent_path()))
            files += entry.path().filename().string().find("-build-") != std::string::npos;
        return files;
    };
    // Stopped while the groups are built: nothing is left behind, nothing half copied in.
    {
        SearchIndex index;
        index.SetBuildThreads(4);
        std::u16string error;
        ASSERT_TRUE(index.Open(&error));
        EXPECT_TRUE(index.Refresh({}, [](size_t, size_t) { return false; }).stopped);
        EXPECT_EQ(scratchFiles(), 0);
        std::vector<SearchHit> hits;
        RefreshReport report;
        ASSERT_TRUE(index.Search("tok1x1234", SearchOptions(), &hits, &error, &report));
        EXPECT_EQ(hits.size(), 1u);
        EXPECT_EQ(report.articlesAdded, 2 * kArticles + 6);
        EXPECT_EQ(scratchFiles(), 0);
    }
    std::vector<std::set<std::string>> inPlace, aside;
    findAll(1, &inPlace);
    findAll(4, &aside);
    for (size_t q = 0; q < std::size(queries); ++q)
        EXPECT_EQ(aside[q], inPlace[q]) << queries[q];
    EXPECT_EQ(aside[0].size(), 2u * kArticles);
    EXPECT_EQ(aside[1], std::set<std::string>({"<b1x1234@x>"}));
    EXPECT_EQ(aside[2].size(), 111u);          // tok0x12, tok0x120-129, tok0x1200-1299
    EXPECT_EQ(aside[3].size(), 2u * 358 + 1);  // every seventh, and <6@x>

    // The index built aside goes on as any other.
    {
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Open(u"big.0"));
        Add(db, MakeRecord("<z@x>", "", Utc(2026, 12, 9, 9), "Dan <d@x>", "Zebra crossing"));
        ASSERT_TRUE(db.Delete(7));
    }
    EXPECT_EQ(Find("zebra"), std::set<std::string>({"<z@x>"}));
    EXPECT_EQ(Find("tok0x7"), std::set<std::string>());
    EXPECT_EQ(Find("tok0x14"), std::set<std::string>({"<b0x14@x>"}));

    // A scratch file of a program that ended is removed at the next open; one of a program
    // still running is not.
    const std::string left = SearchIndex::FilePath() + "-build-999999999-0";
    const std::string running =
        SearchIndex::FilePath() + "-build-" + std::to_string(getpid()) + "-0";
    platform::testing::WriteHostFile(left, "x");
    platform::testing::WriteHostFile(running, "x");
    SearchIndex index;
    std::u16string error;
    ASSERT_TRUE(index.Open(&error));
    EXPECT_NE(access(left.c_str(), F_OK), 0);
    EXPECT_EQ(access(running.c_str(), F_OK), 0);
    std::remove(running.c_str());
}

TEST(SearchSegments, CjkCharactersStandApart) {
    EXPECT_EQ(SegmentForIndex("ab \xe6\x9d\xb1\xe4\xba\xac cd"),
              "ab  \xe6\x9d\xb1  \xe4\xba\xac  cd");
    EXPECT_EQ(SegmentForIndex("plain"), "plain");
    EXPECT_EQ(UnixSeconds(Utc(1970, 1, 2, 0)), 86400);
}

}  // namespace
}  // namespace search
