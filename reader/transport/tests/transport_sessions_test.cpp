// Article texts of a group database: stored texts converted, reformatted and quoted, and texts
// fetched on demand through the transport sessions over a real plug-in (the test transport).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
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

class Upper : public DisplayReformatter {
  public:
    std::string Reformat(std::string_view text, uint32_t codePage, const std::string* mark,
                         message::TextFormat) override {
        lastCodePage = codePage;
        std::string out = mark != nullptr ? *mark + " " : std::string();
        for (char c : text)
            out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        return out;
    }
    uint32_t lastCodePage = 0;
};

// Takes the place of the real attachment output and writes nothing. Each source is copied into a
// string, because the view passed in need not outlive the call, and the tests look at it
// afterwards.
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
    // The two variables are set before a session exists, so the plug-in can find its log and its
    // articles from its first call. The code page 1252 set here is the one that shows up as
    // "Create 1252" in the logged calls.
    void SetUp() override {
        GroupTest::SetUp();
        log_ = device_.Host("transport.log");
        setenv("PELORIN_FAKE_TRANSPORT_LOG", log_.c_str(), 1);
        setenv("PELORIN_FAKE_TRANSPORT_ARTICLES", PELORIN_TESTDATA_DIR "/articles", 1);
        ASSERT_TRUE(db_.Create(0, u"test.group", u"news.example", 14, -2));
        ASSERT_TRUE(db_.SetCodePage(1252));
        db_.SetTransportFactory(&factory_);
    }
    // The variables belong to the whole process, so they are taken out again for the tests that
    // run after this one.
    void TearDown() override {
        db_.Close();
        unsetenv("PELORIN_FAKE_TRANSPORT_LOG");
        unsetenv("PELORIN_FAKE_TRANSPORT_ARTICLES");
    }
    // The transport calls logged since the last look, without the getters.
    std::vector<std::string> Calls() {
        // When no transport was used there is no log file; the stream then yields no lines and the
        // result is empty. The tests rely on this to prove that nothing was fetched.
        std::ifstream in(log_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            // The space belongs to the pattern: it matches a call name that starts with Get after
            // the plug-in's name, so the expected lists need not follow which getters are read and
            // how often.
            if (line.find(" Get") == std::string::npos)
                lines.push_back(line);
        }
        // Deleting the log makes each call of this helper report only what happened since the one
        // before.
        fs::remove(log_);
        return lines;
    }
    // Size on disk of the file that takes the article texts; comparing two sizes tells whether a
    // text was appended in between.
    int64_t BlobSize() { return static_cast<int64_t>(fs::file_size(Host("test.group.bdy"))); }

    // Declared before db_, so it is destroyed after it: the database holds a bare pointer to this
    // factory.
    transport::LibraryTransportFactory factory_{u"TransportAlpha.DLL", FAKE_TRANSPORT_DIR};
    GroupDatabase db_;
    std::string log_;
};

// The stored bytes are in code page 1252 with LF line ends, so the first check covers both
// conversions: 0xE9 becomes U+00E9 and each LF becomes CR LF.
TEST_F(ArticleTexts, StoredTextIsConvertedReformattedAndQuoted) {
    Add(db_, MakeRecord("<s@x>", "", Utc(2026, 3, 4), "John Smith"), "caf\xe9\nline 2\n");
    EXPECT_EQ(db_.ArticleText("<s@x>", {}), u"caf\u00e9\r\nline 2\r\n");
    // Asking by message id also made the article the current one, number 0 as the first record.
    // The calls below with an empty id depend on that.
    EXPECT_EQ(db_.currentNumber(), 0);

    Upper upper;
    db_.SetDisplayReformatter(&upper);
    EXPECT_EQ(db_.ArticleText("", {}), u"CAF\u00e9\r\nLINE 2\r\n");  // the current article
    // The mark is built from the author's initials, so "John Smith" gives "JS> ". Only the first
    // line carries it here, because Upper adds it once; marking every line is left to the
    // reformatter.
    db_.SetQuoting(true);
    EXPECT_EQ(db_.ArticleText("", {}), u"JS> CAF\u00e9\r\nLINE 2\r\n");
    EXPECT_EQ(upper.lastCodePage, 1252u);
    EXPECT_EQ(Calls(), std::vector<std::string>{});  // no transport for a stored text

    // An id the group does not hold gives an empty text without an error, unlike a failed fetch,
    // which leaves the transport's message in LastError.
    EXPECT_EQ(db_.ArticleText("<unknown@x>", {}), u"");
    EXPECT_EQ(db_.LastError(), u"");
}

TEST_F(ArticleTexts, TheMessageModelReformatsQuotesAndWritesAttachments) {
    ArticleRecord record = MakeRecord("<m@x>", "", Utc(2026, 3, 4), "John Smith");
    // Longer than the "one two" in the source's body part, so the expected result shows that the
    // displayed text comes from the stored text while the source only feeds the attachments.
    const std::string text = "one two three four five six\n";
    const std::string source =
        "From: John Smith <js@x>\nMessage-ID: <m@x>\nMIME-Version: 1.0\n"
        "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\nContent-Type: text/plain\n\n"
        "one two\n--b\nContent-Type: application/octet-stream; name=\"a.bin\"\n"
        "Content-Disposition: attachment; filename=\"a.bin\"\n\nDATA\n--b--\n";
    ASSERT_TRUE(db_.AddArticle(&record, &text, &source, true));

    // A width of 16 with no measurer. The line " JS> three four " is exactly 16 characters long,
    // while adding "three" to the first line would pass the limit, so the six words come out as
    // three quoted lines.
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

// The record starts with an author, a date and no text, all different from the article the plug-in
// serves, so every value taken over from the fetch can be told from the old one.
TEST_F(ArticleTexts, MissingTextIsFetchedOnDemandAndKept) {
    ArticleRecord record = MakeRecord("<od1@test>", "<root@test>", Utc(2000, 1, 1), "old");
    int32_t n = -1;
    ASSERT_TRUE(db_.AddArticle(&record, nullptr, nullptr, true, &n));  // headers only
    const int64_t before = BlobSize();

    EXPECT_EQ(db_.ArticleText("<od1@test>", {}), u"Line one\r\nLine two\r\n");
    // The order is the contract of a fetch: Create with the code page, then Connect, Select and
    // LoadArticle. Drop comes last because the session is destroyed when the fetch is over. 256000
    // is the size limit of an on-demand fetch, and the final 0 is the constant third argument
    // LibrarySession passes.
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "TransportAlpha Create 1252", "TransportAlpha Connect news.example",
                           "TransportAlpha Select test.group",
                           "TransportAlpha LoadArticle <od1@test> 256000 0",
                           "TransportAlpha Incomplete", "TransportAlpha Drop"}));
    const int64_t after = BlobSize();
    EXPECT_GT(after, before);                                   // the text went to .bdy ...
    EXPECT_EQ(db_.Author(), u"Ann Example <ann@example.com>");  // ... the buffer was refilled ...
    // Closing and opening again discards what is in memory, so the checks that follow see what was
    // written to the files.
    db_.Close();
    ASSERT_TRUE(db_.Open(u"test.group"));
    db_.SetTransportFactory(&factory_);
    ASSERT_TRUE(db_.SelectByNumber(n));
    EXPECT_TRUE(db_.HasText());  // ... and the record on disk references it, unread
    EXPECT_FALSE(db_.IsRead());

    // Asked again: from the store, nothing fetched or appended; the read mark when asked.
    ArticleTextOptions markRead;
    // Reading with default options leaves the article unread, as checked above; only this option
    // sets the mark.
    markRead.markRead = true;
    EXPECT_EQ(db_.ArticleText("<od1@test>", {}), u"Line one\r\nLine two\r\n");
    EXPECT_EQ(db_.ArticleText("<od1@test>", markRead), u"Line one\r\nLine two\r\n");
    EXPECT_EQ(Calls(), std::vector<std::string>{});
    EXPECT_EQ(BlobSize(), after);
    // Opened without a factory this time: everything below must come from the stored record.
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
    // The fetched article's own code page replaces the 1252 the session was created with.
    EXPECT_EQ(db_.current().codePage(), 1251u);
    EXPECT_EQ(db_.current().time(), Utc(2026, 3, 4, 9, 7, 3));
    EXPECT_EQ(db_.current().dateText(), message::FormatDate(Utc(2026, 3, 4, 9, 7, 3), false));
    EXPECT_EQ(db_.current().messageId(), "<od1@test>");  // the index keys stay
    EXPECT_EQ(db_.current().parentId(), "<root@test>");
}

// Starts from a record that already has a text and is read, so that both the replacement and the
// lost read mark can be observed.
TEST_F(ArticleTexts, ReloadReplacesTheStoredTextWithTheWholeArticleAndItsSource) {
    ArticleRecord record = MakeRecord("<od2@test>", "", Utc(2026, 3, 5, 10));
    const std::string old = "old text\n";
    int32_t n = -1;
    ASSERT_TRUE(db_.AddArticle(&record, &old, nullptr, true, &n));
    // Set first so that the last check means something: a reload without markRead leaves the
    // article unread.
    ASSERT_TRUE(db_.SetRead(n, true));

    RecordingWriter writer;
    db_.SetAttachmentWriter(&writer);
    // The group's flag must reach the writer as its onlineImages argument, checked below.
    ASSERT_TRUE(db_.SetGroupFlag(kGroupOnlineImages, true));
    ArticleTextOptions options;
    options.reload = true;
    options.withAttachments = true;
    EXPECT_EQ(db_.ArticleText("<od2@test>", options), u"Plain body\r\n");
    // A reload passes -1 as the size limit where the on-demand fetch passes 256000, and it goes to
    // the transport although a text is stored.
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{
                  "TransportAlpha Create 1252", "TransportAlpha Connect news.example",
                  "TransportAlpha Select test.group", "TransportAlpha LoadArticle <od2@test> -1 0",
                  "TransportAlpha Incomplete", "TransportAlpha Drop"}));
    ASSERT_EQ(writer.sources.size(), 1u);
    EXPECT_EQ(writer.sources[0].substr(0, 24), "From: Bob <bob@example.c");
    EXPECT_TRUE(writer.lastOnlineImages);
    EXPECT_EQ(db_.ArticleSource().substr(0, 6), u"From: ");

    // On disk the new text and source replaced the old ones; no mark-read was asked.
    ASSERT_TRUE(db_.SelectByNumber(n));
    EXPECT_TRUE(db_.HasText());
    EXPECT_TRUE(db_.HasSource());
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
        // The key is what Connect receives, so this one makes the fetch fail at its first step,
        // and LastError must carry the plug-in's GetError text unchanged.
        ASSERT_TRUE(db_.SetServerKey(c.serverKey));
        EXPECT_EQ(db_.ArticleText("<od2@test>", {}), u"");
        EXPECT_EQ(db_.LastError(), c.error);
    }
    // An article the source no longer has: its "[No article found]" (with Incomplete set) is
    // no text, and the caller is told the article expired.
    ASSERT_TRUE(db_.SetServerKey(u"news.example"));
    ArticleRecord gone = MakeRecord("<gone@test>", "", Utc(2026, 3, 5, 10));
    ASSERT_TRUE(db_.AddArticle(&gone, nullptr, nullptr, true));
    ArticleTextOptions markRead;
    markRead.markRead = true;
    // Starts as kFetched so that a call which forgot to set the result would fail the check.
    ArticleTextResult result = ArticleTextResult::kFetched;
    EXPECT_EQ(db_.ArticleText("<gone@test>", markRead, &result), u"");
    EXPECT_EQ(result, ArticleTextResult::kExpired);
    EXPECT_EQ(db_.LastError(), kArticleExpiredError);
    EXPECT_FALSE(db_.HasText());
    // markRead was asked, yet an expired article keeps its unread state because no text was shown.
    EXPECT_FALSE(db_.IsRead());
    // No transport at all.
    db_.SetTransportFactory(nullptr);
    EXPECT_EQ(db_.ArticleText("<od2@test>", {}), u"");
    // Select fails for the group "missing".
    db_.SetTransportFactory(&factory_);
    // Select receives the group's name, so a database created as "missing" gets past Connect and
    // fails one step later.
    db_.Close();
    ASSERT_TRUE(db_.Create(0, u"missing", u"news.example", 14, -2));
    ASSERT_TRUE(db_.AddArticle(&record, nullptr, nullptr, true));
    EXPECT_EQ(db_.ArticleText("<od2@test>", {}), u"");
    EXPECT_EQ(db_.LastError(), u"No such group");
}

}  // namespace
}  // namespace groupdb::testing
