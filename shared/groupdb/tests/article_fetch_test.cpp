// Fetching an article's text on demand and reloading it ("download source") through a
// scripted transport session: the record changes only once a complete article has arrived.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "shared/groupdb/group_database.h"
#include "shared/groupdb/tests/group_fixture.h"
#include "shared/store/tests/failing_file_system.h"

namespace groupdb::testing {
namespace {

namespace fs = std::filesystem;

// What the scripted transport answers.
struct Script {
    bool connects = true;
    bool selects = true;
    const char* answer = "Fresh text\n";  // LoadArticle's answer (null: none)
    int32_t incomplete = 0;
    std::u16string error;          // GetError
    const char* source = nullptr;  // GetBuffer; null: kFreshSource
};

constexpr char kFreshSource[] = "From: Ann <ann@example.com>\nSubject: Fresh\n\nFresh text\n";

class ScriptedSession : public TransportSession {
  public:
    ScriptedSession(const Script& script, std::vector<std::string>* calls)
        : script_(script), calls_(calls) {}

    bool Connect(const std::u16string&) override {
        calls_->push_back("Connect");
        return script_.connects;
    }
    bool Select(const std::u16string&) override {
        calls_->push_back("Select");
        return script_.selects;
    }
    const char* LoadArticle(const std::string& messageId, int32_t sizeLimit) override {
        calls_->push_back("LoadArticle " + messageId + " " + std::to_string(sizeLimit));
        return script_.answer;
    }
    int32_t Incomplete() override { return script_.incomplete; }
    const char* GetBuffer() override {
        return script_.source != nullptr ? script_.source : kFreshSource;
    }
    const char* GetFrom() override { return "Ann <ann@example.com>"; }
    const char* GetSubject() override { return "Fresh"; }
    const char* GetHtml() override { return nullptr; }
    int32_t GetList() override { return 0; }
    const char* GetMessageID() override { return "<a@test>"; }
    const char* GetReferences() override { return ""; }
    int32_t GetCodepage() override { return 1252; }
    message::DateTime GetTime() override { return Utc(2026, 4, 1, 12); }
    std::u16string GetError() override { return script_.error; }

  private:
    Script script_;
    std::vector<std::string>* calls_;
};

class ScriptedFactory : public TransportFactory {
  public:
    std::unique_ptr<TransportSession> Make(int32_t) override {
        return std::make_unique<ScriptedSession>(script, &calls);
    }
    Script script;
    std::vector<std::string> calls;
};

// The ways a fetch can fail, and what ArticleText then answers.
struct Failure {
    const char* name;
    Script script;
    ArticleTextResult result;
    std::u16string error;  // LastError()
};

const Failure kFailures[] = {
    {"connect fails",
     {false, true, "x\n", 0, u"Connection refused"},
     ArticleTextResult::kFailed,
     u"Connection refused"},
    {"select fails",
     {true, false, "x\n", 0, u"No such group"},
     ArticleTextResult::kFailed,
     u"No such group"},
    {"load answers null (connection dropped)",
     {true, true, nullptr, 0, u"Connection reset"},
     ArticleTextResult::kFailed,
     u"Connection reset"},
    {"load answers empty (connection dropped)",
     {true, true, "", 0, u"Error reading header"},
     ArticleTextResult::kFailed,
     u"Error reading header"},
    {"load answers null, no error (expired)",
     {true, true, nullptr, 0, u""},
     ArticleTextResult::kExpired,
     kArticleExpiredError},
    {"load answers empty, no error (expired)",
     {true, true, "", 0, u""},
     ArticleTextResult::kExpired,
     kArticleExpiredError},
    {"expired: [No article found] with Incomplete",
     {true, true, "[No article found]", 1, u""},
     ArticleTextResult::kExpired,
     kArticleExpiredError},
};

class ArticleFetch : public GroupTest {
  protected:
    void SetUp() override {
        GroupTest::SetUp();
        MakeGroup();
    }
    void MakeGroup() {
        db_.Close();
        ASSERT_TRUE(db_.Create(0, u"test.group", u"news.example", 14, -2));
        ASSERT_TRUE(db_.SetCodePage(1252));
        db_.SetTransportFactory(&factory_);
        // One article with a stored text, read; one with headers only, unread.
        ArticleRecord stored = MakeRecord("<stored@test>", "", Utc(2026, 3, 5, 10), "Old", "Old");
        const std::string text = "old text\n";
        ASSERT_TRUE(db_.AddArticle(&stored, &text, nullptr, true, &storedNumber_));
        ASSERT_TRUE(db_.SetRead(storedNumber_, true));
        ArticleRecord bare = MakeRecord("<bare@test>", "", Utc(2026, 3, 5, 11), "Old", "Old");
        ASSERT_TRUE(db_.AddArticle(&bare, nullptr, nullptr, true, &bareNumber_));
    }

    // The record as stored on disk (the group is reopened to read it).
    ArticleRecord OnDisk(int32_t n) {
        db_.Close();
        EXPECT_TRUE(db_.Open(u"test.group"));
        db_.SetTransportFactory(&factory_);
        EXPECT_TRUE(db_.SelectByNumber(n));
        return db_.current();
    }
    static bool Same(const ArticleRecord& a, const ArticleRecord& b) {
        return std::memcmp(a.bytes(), b.bytes(), record_format::kSize) == 0;
    }
    // The stored text, read without any transport.
    std::u16string StoredText(const std::string& id) {
        db_.SetTransportFactory(nullptr);
        ArticleTextResult result = ArticleTextResult::kFetched;
        const std::u16string text = db_.ArticleText(id, {}, &result);
        db_.SetTransportFactory(&factory_);
        return result == ArticleTextResult::kStored ? text : u"(none stored)";
    }
    int64_t BlobSize() { return static_cast<int64_t>(fs::file_size(Host("test.group.bdy"))); }

    ScriptedFactory factory_;
    GroupDatabase db_;
    int32_t storedNumber_ = -1;
    int32_t bareNumber_ = -1;
};

// Every failure, on a reload of a stored article and on an on-demand fetch of a missing text,
// with and without the read mark asked: the record (flags, read mark, text and source
// offsets, fields), the stored text and the texts file stay as they were.
TEST_F(ArticleFetch, FailuresLeaveTheRecordAsItWas) {
    for (const Failure& f : kFailures) {
        for (const bool reload : {true, false}) {
            for (const bool markRead : {false, true}) {
                SCOPED_TRACE(std::string(f.name) + (reload ? ", reload" : ", on demand") +
                             (markRead ? ", mark read" : ""));
                const std::string id = reload ? "<stored@test>" : "<bare@test>";
                const int32_t n = reload ? storedNumber_ : bareNumber_;
                const ArticleRecord before = OnDisk(n);
                const std::u16string storedBefore = StoredText(id);
                const int64_t blobsBefore = BlobSize();

                factory_.script = f.script;
                factory_.calls.clear();
                ArticleTextOptions options;
                options.reload = reload;
                options.markRead = markRead;
                ArticleTextResult result = ArticleTextResult::kFetched;
                const std::u16string text = db_.ArticleText(id, options, &result);

                EXPECT_EQ(result, f.result);
                EXPECT_EQ(db_.LastError(), f.error);
                // A failed reload answers the stored text; a failed fetch nothing.
                EXPECT_EQ(text, reload ? u"old text\r\n" : u"");
                EXPECT_TRUE(Same(db_.current(), before)) << "the record in memory changed";
                EXPECT_EQ(BlobSize(), blobsBefore);
                const ArticleRecord after = OnDisk(n);
                EXPECT_TRUE(Same(after, before)) << "the record on disk changed";
                EXPECT_EQ(after.flags(), before.flags());
                EXPECT_EQ(after.readMark(), before.readMark());
                EXPECT_EQ(after.textOffset(), before.textOffset());
                EXPECT_EQ(after.sourceOffset(), before.sourceOffset());
                EXPECT_EQ(StoredText(id), storedBefore);
            }
        }
    }
}

TEST_F(ArticleFetch, OneSessionConnectsSelectsAndLoadsOnce) {
    ArticleTextOptions reload;
    reload.reload = true;
    EXPECT_EQ(db_.ArticleText("<stored@test>", reload), u"Fresh text\r\n");
    EXPECT_EQ(factory_.calls,
              (std::vector<std::string>{"Connect", "Select", "LoadArticle <stored@test> -1"}));
    factory_.calls.clear();
    EXPECT_EQ(db_.ArticleText("<bare@test>", {}), u"Fresh text\r\n");
    EXPECT_EQ(factory_.calls,
              (std::vector<std::string>{"Connect", "Select", "LoadArticle <bare@test> 256000"}));
}

TEST_F(ArticleFetch, CompleteArticleUpdatesTheRecord) {
    const struct {
        bool reload;
        bool markRead;
    } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.reload ? "reload" : "on demand") +
                     (c.markRead ? ", mark read" : ""));
        MakeGroup();  // a fresh group for each case
        const std::string id = c.reload ? "<stored@test>" : "<bare@test>";
        const int32_t n = c.reload ? storedNumber_ : bareNumber_;
        const ArticleRecord before = OnDisk(n);
        ArticleTextOptions options;
        options.reload = c.reload;
        options.markRead = c.markRead;
        ArticleTextResult result = ArticleTextResult::kFailed;
        EXPECT_EQ(db_.ArticleText(id, options, &result), u"Fresh text\r\n");
        EXPECT_EQ(result, ArticleTextResult::kFetched);
        EXPECT_EQ(db_.LastError(), u"");
        // The fetched article is current, with its text (and, reloaded, its source).
        EXPECT_EQ(db_.current().from(), "Ann <ann@example.com>");
        EXPECT_TRUE(db_.HasText());
        EXPECT_EQ(db_.HasSource(), c.reload);
        EXPECT_EQ(db_.IsRead(), c.markRead);

        // Kept, read mark or not: fields, text, and the source when reloaded. A reload
        // replaces the old texts (the record never ends up with neither) and clears the read
        // mark; the read mark is set only when asked.
        const ArticleRecord after = OnDisk(n);
        EXPECT_EQ(after.IsRead(), c.markRead);
        EXPECT_TRUE(after.HasFlag(kArticleHasText));
        EXPECT_EQ(after.HasFlag(kArticleHasSource), c.reload);
        EXPECT_EQ(after.from(), "Ann <ann@example.com>");
        EXPECT_EQ(after.subject(), "Fresh");
        EXPECT_EQ(after.time(), Utc(2026, 4, 1, 12));
        EXPECT_EQ(after.messageId(), before.messageId());  // the index keys stay
        EXPECT_NE(after.textOffset(), before.textOffset());
        EXPECT_EQ(StoredText(id), u"Fresh text\r\n");
        if (c.reload) {
            EXPECT_EQ(db_.ArticleSource().substr(0, 10), u"From: Ann ");
        }
        db_.Close();
    }
}

// A text fetched on demand is fetched once and stored once, however often it is asked for
// without the read mark; with the group keeping sources, the source too.
TEST_F(ArticleFetch, OnDemandTextIsFetchedOnceAndStoredOnce) {
    for (const bool keepSources : {false, true}) {
        SCOPED_TRACE(keepSources ? "keeping sources" : "texts only");
        MakeGroup();
        ASSERT_TRUE(db_.SetGroupFlag(kGroupKeepSources, keepSources));
        factory_.calls.clear();
        const int64_t before = BlobSize();
        for (int i = 0; i < 5; ++i) {
            ArticleTextResult result = ArticleTextResult::kFailed;
            EXPECT_EQ(db_.ArticleText("<bare@test>", {}, &result), u"Fresh text\r\n");
            EXPECT_EQ(result, i == 0 ? ArticleTextResult::kFetched : ArticleTextResult::kStored);
        }
        EXPECT_EQ(factory_.calls, (std::vector<std::string>{"Connect", "Select",
                                                            "LoadArticle <bare@test> 256000"}));
        // Each blob: its length and reserved words, then the bytes with their NUL.
        const int64_t text = 8 + sizeof "Fresh text\n";
        const int64_t source = keepSources ? 8 + sizeof kFreshSource : 0;
        EXPECT_EQ(BlobSize(), before + text + source);
        const ArticleRecord after = OnDisk(bareNumber_);
        EXPECT_FALSE(after.IsRead());
        EXPECT_EQ(after.HasFlag(kArticleHasSource), keepSources);
        db_.Close();
    }
}

TEST_F(ArticleFetch, StoredTextIsReadWithoutTheTransportAndMarkedRead) {
    ASSERT_TRUE(db_.SetRead(storedNumber_, false));
    ArticleTextOptions options;
    options.markRead = true;
    ArticleTextResult result = ArticleTextResult::kFailed;
    EXPECT_EQ(db_.ArticleText("<stored@test>", options, &result), u"old text\r\n");
    EXPECT_EQ(result, ArticleTextResult::kStored);
    EXPECT_TRUE(factory_.calls.empty());
    EXPECT_TRUE(OnDisk(storedNumber_).IsRead());

    EXPECT_EQ(db_.ArticleText("<nothing@test>", options, &result), u"");
    EXPECT_EQ(result, ArticleTextResult::kNoArticle);
}

// A record that cannot be written (the device is full) does not hide the text, and says so.
TEST_F(ArticleFetch, ARecordThatCannotBeWrittenIsSaid) {
    db_.Close();
    store::test::FailingFileSystem failing;
    GroupDatabaseOptions options;
    options.fs = &failing;
    GroupDatabase db(options);
    ASSERT_TRUE(db.Open(u"test.group"));
    db.SetTransportFactory(&factory_);
    failing.failWhen = store::test::FailingFileSystem::PathEndsWith(".ttl");
    failing.error = ENOSPC;
    ArticleTextOptions markRead;
    markRead.markRead = true;
    const struct {
        const char* id;
        ArticleTextOptions options;
        ArticleTextResult result;
    } cases[] = {
        {"<stored@test>", markRead, ArticleTextResult::kStored},
        {"<bare@test>", {}, ArticleTextResult::kFetched},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        ArticleTextResult result = ArticleTextResult::kNoArticle;
        EXPECT_FALSE(db.ArticleText(c.id, c.options, &result).empty());
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(db.LastError().rfind(kRecordNotWrittenError, 0), 0u)
            << platform::Utf16ToUtf8(db.LastError());
    }
}

}  // namespace
}  // namespace groupdb::testing

namespace groupdb::testing {
namespace {

// A flowed article fetched on demand is marked so in its record, and shown (and quoted) by the
// flowed rules: its soft breaks join, its paragraphs are not guessed.
TEST_F(ArticleFetch, FlowedArticleIsReflowedByItsOwnRules) {
    const char kText[] = "Short \nsoft lines\n> quoted \n> too\n";
    const std::string source = std::string(
                                   "From: Ann <ann@example.com>\nSubject: Fresh\n"
                                   "Content-Type: text/plain; format=flowed; delsp=no\n\n") +
                               kText;
    factory_.script.answer = kText;
    factory_.script.source = source.c_str();
    TextReformatterAdapter shown(nullptr, 75);
    db_.SetDisplayReformatter(&shown);
    EXPECT_EQ(db_.ArticleText("<bare@test>", {}), u"Short soft lines \r\n > quoted too \r\n");
    db_.SetQuoting(true);
    EXPECT_EQ(db_.ArticleText("<bare@test>", {}), u" A> Short soft lines \r\n >> quoted too \r\n");
    db_.SetQuoting(false);
    db_.SetDisplayReformatter(nullptr);
    const ArticleRecord record = OnDisk(bareNumber_);
    EXPECT_TRUE(record.HasFlag(kArticleFlowed));
    EXPECT_FALSE(record.HasFlag(kArticleFlowedDelSp));
    // A fixed article is not.
    EXPECT_FALSE(OnDisk(storedNumber_).HasFlag(kArticleFlowed));
}

}  // namespace
}  // namespace groupdb::testing
