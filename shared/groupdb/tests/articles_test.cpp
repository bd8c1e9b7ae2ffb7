// Article operations: selection and fields, marks, counts, quote prefixes, the thread iterator,
// and texts, stored and fetched through a real transport library (the test transport).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/tests/temp_device.h"
#include "reader/transport/transport_session_adapter.h"
#include "shared/groupdb/group_database.h"
#include "shared/groupdb/tests/group_fixture.h"

namespace groupdb::testing {
namespace {

namespace fs = std::filesystem;
using platform::testing::ReadHostFile;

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

// ---- Texts ------------------------------------------------------------------------------

class Upper : public DisplayReformatter {
  public:
    std::string Reformat(std::string_view text, uint32_t codePage,
                         const std::string* mark) override {
        lastCodePage = codePage;
        std::string out = mark != nullptr ? *mark + " " : std::string();
        for (char c : text)
            out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        return out;
    }
    uint32_t lastCodePage = 0;
};

class RecordingWriter : public AttachmentWriter {
  public:
    void Write(std::string_view source, uint32_t codePage, bool onlineImages) override {
        sources.emplace_back(source);
        lastCodePage = codePage;
        lastOnlineImages = onlineImages;
    }
    std::vector<std::string> sources;
    uint32_t lastCodePage = 0;
    bool lastOnlineImages = false;
};

class ArticleTexts : public GroupTest {
  protected:
    void SetUp() override {
        GroupTest::SetUp();
        log_ = device_.Host("transport.log");
        setenv("PELORIN_FAKE_TRANSPORT_LOG", log_.c_str(), 1);
        setenv("PELORIN_FAKE_TRANSPORT_ARTICLES", GROUPDB_TESTDATA_DIR "/articles", 1);
        ASSERT_TRUE(db_.Create(0, u"test.group", u"news.example", 14, -2));
        ASSERT_TRUE(db_.SetCodePage(1252));
        db_.SetTransportFactory(&factory_);
    }
    void TearDown() override {
        db_.Close();
        unsetenv("PELORIN_FAKE_TRANSPORT_LOG");
        unsetenv("PELORIN_FAKE_TRANSPORT_ARTICLES");
    }
    // The transport calls logged since the last look, without the getters.
    std::vector<std::string> Calls() {
        std::ifstream in(log_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            if (line.find(" Get") == std::string::npos)
                lines.push_back(line);
        }
        fs::remove(log_);
        return lines;
    }
    int64_t BlobSize() { return static_cast<int64_t>(fs::file_size(Host("test.group.bdy"))); }

    transport::LibraryTransportFactory factory_{u"TransportAlpha.DLL", FAKE_TRANSPORT_DIR};
    GroupDatabase db_;
    std::string log_;
};

TEST_F(ArticleTexts, StoredTextIsConvertedReformattedAndQuoted) {
    Add(db_, MakeRecord("<s@x>", "", Utc(2026, 3, 4), "John Smith"), "caf\xe9\nline 2\n");
    EXPECT_EQ(db_.ArticleText("<s@x>", {}), u"caf\u00e9\r\nline 2\r\n");
    EXPECT_EQ(db_.currentNumber(), 0);

    Upper upper;
    db_.SetDisplayReformatter(&upper);
    EXPECT_EQ(db_.ArticleText("", {}), u"CAF\u00e9\r\nLINE 2\r\n");  // the current article
    db_.SetQuoting(true);
    EXPECT_EQ(db_.ArticleText("", {}), u"JS> CAF\u00e9\r\nLINE 2\r\n");
    EXPECT_EQ(upper.lastCodePage, 1252u);
    EXPECT_EQ(Calls(), std::vector<std::string>{});  // no transport for a stored text

    EXPECT_EQ(db_.ArticleText("<unknown@x>", {}), u"");
    EXPECT_EQ(db_.LastError(), u"");
}

TEST_F(ArticleTexts, TheMessageModelReformatsQuotesAndWritesAttachments) {
    ArticleRecord record = MakeRecord("<m@x>", "", Utc(2026, 3, 4), "John Smith");
    const std::string text = "one two three four five six\n";
    const std::string source =
        "From: John Smith <js@x>\nMessage-ID: <m@x>\nMIME-Version: 1.0\n"
        "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\nContent-Type: text/plain\n\n"
        "one two\n--b\nContent-Type: application/octet-stream; name=\"a.bin\"\n"
        "Content-Disposition: attachment; filename=\"a.bin\"\n\nDATA\n--b--\n";
    ASSERT_TRUE(db_.AddArticle(&record, &text, &source, true));

    TextReformatterAdapter narrow(nullptr, 16);
    db_.SetDisplayReformatter(&narrow);
    db_.SetQuoting(true);
    ArticleTextOptions options;
    options.withAttachments = true;  // no writer set: the MIME walk writes the output folder
    EXPECT_EQ(db_.ArticleText("<m@x>", options),
              u" JS> one two \r\n JS> three four \r\n JS> five six \r\n\r\n");
    const std::string attach = ReadHostFile(device_.Host("Temp/ZarventoPelorin/attach.htm"));
    EXPECT_NE(attach.find("a.bin"), std::string::npos);
    EXPECT_NE(attach.find("Total files: "), std::string::npos);
}

TEST_F(ArticleTexts, MissingTextIsFetchedOnDemandAndKeptOnlyWhenMarkedRead) {
    ArticleRecord record = MakeRecord("<od1@test>", "<root@test>", Utc(2000, 1, 1), "old");
    int32_t n = -1;
    ASSERT_TRUE(db_.AddArticle(&record, nullptr, nullptr, true, &n));  // headers only
    const int64_t before = BlobSize();

    EXPECT_EQ(db_.ArticleText("<od1@test>", {}), u"Line one\r\nLine two\r\n");
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{
                  "TransportAlpha Create 1252", "TransportAlpha Connect news.example",
                  "TransportAlpha Select test.group",
                  "TransportAlpha LoadArticle <od1@test> 256000 0", "TransportAlpha Drop"}));
    EXPECT_GT(BlobSize(), before);                              // the text went to .bdy ...
    EXPECT_EQ(db_.Author(), u"Ann Example <ann@example.com>");  // ... the buffer was refilled ...
    ASSERT_TRUE(db_.SelectByNumber(n));
    EXPECT_FALSE(db_.HasText());  // ... but the record on disk does not reference it
    EXPECT_EQ(db_.current().from(), "old");

    ArticleTextOptions markRead;
    markRead.markRead = true;
    EXPECT_EQ(db_.ArticleText("<od1@test>", markRead), u"Line one\r\nLine two\r\n");
    Calls();
    db_.Close();
    ASSERT_TRUE(db_.Open(u"test.group"));
    ASSERT_TRUE(db_.SelectByNumber(n));
    EXPECT_TRUE(db_.HasText());
    EXPECT_TRUE(db_.IsRead());
    EXPECT_TRUE(db_.HasHtml());
    EXPECT_TRUE(db_.HasAttachments());
    EXPECT_FALSE(db_.HasSource());  // the group does not keep sources
    EXPECT_EQ(db_.current().from(), "Ann Example <ann@example.com>");
    EXPECT_EQ(db_.current().subject(), "Fetched on demand");
    EXPECT_EQ(db_.current().codePage(), 1251u);
    EXPECT_EQ(db_.current().time(), Utc(2026, 3, 4, 9, 7, 3));
    EXPECT_EQ(db_.current().dateText(), message::FormatDate(Utc(2026, 3, 4, 9, 7, 3), false));
    EXPECT_EQ(db_.current().messageId(), "<od1@test>");  // the index keys stay
    EXPECT_EQ(db_.current().parentId(), "<root@test>");
    // Now stored: no transport is needed any more.
    EXPECT_EQ(db_.ArticleText("<od1@test>", {}), u"Line one\r\nLine two\r\n");
    EXPECT_EQ(Calls(), std::vector<std::string>{});
}

TEST_F(ArticleTexts, ReloadForgetsTheStoredTextAndFetchesTheWholeArticleWithItsSource) {
    ArticleRecord record = MakeRecord("<od2@test>", "", Utc(2026, 3, 5, 10));
    const std::string old = "old text\n";
    int32_t n = -1;
    ASSERT_TRUE(db_.AddArticle(&record, &old, nullptr, true, &n));
    ASSERT_TRUE(db_.SetRead(n, true));

    RecordingWriter writer;
    db_.SetAttachmentWriter(&writer);
    ASSERT_TRUE(db_.SetGroupFlag(kGroupOnlineImages, true));
    ArticleTextOptions options;
    options.reload = true;
    options.withAttachments = true;
    EXPECT_EQ(db_.ArticleText("<od2@test>", options), u"Plain body\r\n");
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{
                  "TransportAlpha Create 1252", "TransportAlpha Connect news.example",
                  "TransportAlpha Drop", "TransportAlpha Create 1252",
                  "TransportAlpha Connect news.example", "TransportAlpha Select test.group",
                  "TransportAlpha LoadArticle <od2@test> -1 0", "TransportAlpha Drop"}));
    ASSERT_EQ(writer.sources.size(), 1u);
    EXPECT_EQ(writer.sources[0].substr(0, 24), "From: Bob <bob@example.c");
    EXPECT_TRUE(writer.lastOnlineImages);
    EXPECT_EQ(db_.ArticleSource().substr(0, 6), u"From: ");

    // The record forgot its texts and read mark on disk (no mark-read asked).
    ASSERT_TRUE(db_.SelectByNumber(n));
    EXPECT_FALSE(db_.HasText());
    EXPECT_FALSE(db_.IsRead());
}

TEST_F(ArticleTexts, TransportFailuresLeaveTheTextEmptyWithTheTransportError) {
    ArticleRecord record = MakeRecord("<od2@test>", "", Utc(2026, 3, 5, 10));
    ASSERT_TRUE(db_.AddArticle(&record, nullptr, nullptr, true));
    const struct {
        std::u16string serverKey;
        std::u16string error;
    } cases[] = {{u"refused", u"Connection refused"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(db_.SetServerKey(c.serverKey));
        EXPECT_EQ(db_.ArticleText("<od2@test>", {}), u"");
        EXPECT_EQ(db_.LastError(), c.error);
    }
    // An article the source does not have: the transport's own answer is the text.
    ASSERT_TRUE(db_.SetServerKey(u"news.example"));
    ArticleRecord gone = MakeRecord("<gone@test>", "", Utc(2026, 3, 5, 10));
    ASSERT_TRUE(db_.AddArticle(&gone, nullptr, nullptr, true));
    EXPECT_EQ(db_.ArticleText("<gone@test>", {}), u"[No article found]");
    // No transport at all.
    db_.SetTransportFactory(nullptr);
    EXPECT_EQ(db_.ArticleText("<od2@test>", {}), u"");
    // Select fails for the group "missing".
    db_.SetTransportFactory(&factory_);
    db_.Close();
    ASSERT_TRUE(db_.Create(0, u"missing", u"news.example", 14, -2));
    ASSERT_TRUE(db_.AddArticle(&record, nullptr, nullptr, true));
    EXPECT_EQ(db_.ArticleText("<od2@test>", {}), u"");
    EXPECT_EQ(db_.LastError(), u"No such group");
}

}  // namespace
}  // namespace groupdb::testing
