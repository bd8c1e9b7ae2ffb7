// Charsets end to end against a private INN on loopback, with the real NNTP plug-in: articles
// that single-byte code pages always read right are stored byte for byte as they always were;
// articles mixing charsets (encoded words of their own charsets, raw UTF-8 headers, UTF-8
// bodies, GB2312 and Big5 bodies) read right in the companion; names and subjects outside
// the group's code page are posted as encoded words and read back the same.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "platform/codepage.h"
#include "plugins/usenet/tests/inn_inject.h"
#include "plugins/usenet/tests/inn_peer.h"
#include "shared/groupdb/group_database.h"
#include "tools/tests/companion_harness.h"
#include "tools/tests/inn_suite.h"

namespace companion {
namespace {

namespace fs = std::filesystem;
using testing::CompanionDevice;

constexpr char kKoi8Group[] = "pelorin.cs.koi8";
constexpr char kLatinGroup[] = "pelorin.cs.latin";
constexpr char kMixedGroup[] = "pelorin.cs.mixed";
constexpr char kKoi8PostGroup[] = "pelorin.cs.postkoi8";
constexpr char kUtf8PostGroup[] = "pelorin.cs.postutf8";
constexpr char kResendGroup[] = "pelorin.cs.resend";
constexpr char kFlowedGroup[] = "pelorin.cs.flowed";

// The articles of the message model's charset table, and what they read as.
struct Mixed {
    const char* file;
    const char* subject;
    const char* from;
    const char* body;
};
constexpr Mixed kMixed[] = {
    {"utf8-word-latin1-body.txt", "Привет из Берлина", "Jürgen Groß <jg@pelorin.test>",
     "Schöne Grüße aus Berlin."},
    {"raw-utf8.txt", "Grüße aus Köln", "Zoë Ångström <zoe@pelorin.test>",
     "Straße, Größe, Übermut."},
    {"mixed-subject.txt", "Цена: 10 € net", "Ann <ann@pelorin.test>", "Plain body."},
    {"cp1251-word-utf8-body.txt", "Новости недели", "Пётр <p@pelorin.test>",
     "Текст письма в UTF-8 — с тире."},
    {"gb2312-body.txt", "你好世界", "王小明 <wang@pelorin.test>", "这是一个简体中文的测试。"},
    {"big5-body.txt", "繁體中文", "Chen <chen@pelorin.test>", "這是繁體中文的測試。"},
    {"koi8-utf8-sender.txt", "Ответ", "Анна Каренина <anna@pelorin.test>", "Текст в KOI8-R."},
};

std::vector<std::string> MixedArticles() {
    std::vector<std::string> files;
    for (const Mixed& m : kMixed)
        files.push_back(std::string(PELORIN_SOURCE_DIR) + "/shared/message/testdata/charsets/" +
                        m.file);
    return files;
}

std::string Fixture(const std::string& name) {
    return std::string(PELORIN_SOURCE_DIR) + "/tools/tests/testdata/charsets/" + name;
}

class InnCharsets : public testing::InnSuite {
  protected:
    static void SetUpTestSuite() {
        StartInn([](InnPeer& peer, std::string* why) {
            return peer.NewGroup(kKoi8Group, why) && peer.NewGroup(kLatinGroup, why) &&
                   usenet::testing::InjectArticles(
                       peer.inndPort, kKoi8Group,
                       {Fixture("legacy-ascii.txt"), Fixture("legacy-koi8.txt"),
                        Fixture("legacy-koi8-ftn.txt"), Fixture("legacy-koi8-nomime.txt")},
                       why) &&
                   usenet::testing::InjectArticles(
                       peer.inndPort, kLatinGroup,
                       {Fixture("legacy-latin1.txt"), Fixture("legacy-latin1-b64.txt")}, why) &&
                   peer.NewGroup(kMixedGroup, why) &&
                   usenet::testing::InjectArticles(peer.inndPort, kMixedGroup, MixedArticles(),
                                                   why) &&
                   peer.NewGroup(kKoi8PostGroup, why) && peer.NewGroup(kUtf8PostGroup, why) &&
                   peer.NewGroup(kResendGroup, why) && peer.NewGroup(kFlowedGroup, why) &&
                   usenet::testing::InjectArticles(peer.inndPort, kFlowedGroup,
                                                   {Fixture("flowed-latin1-quoted.txt")}, why);
        });
    }
    void SetUp() override {
        InnSuite::SetUp();
        if (!started_)
            return;
        // Date texts of records are local time: one zone for the fixtures.
        device_->options().environment.emplace_back("TZ", "UTC");
        Ok({"set", "TaskTimeout", "20"});
        Ok({"set", "ArticlesCountLimit", "100"});
    }

    std::string DatabaseFolder() const {
        const std::string where = device_->Ok({"where"});
        const size_t at = where.find("database ");
        return where.substr(at + 9, where.find('\n', at) - at - 9);
    }
};

// Articles in one single-byte charset each (ASCII, KOI8-R with and without MIME and with a
// header line after its Content-Type, Latin-1 in quoted-printable and base64) leave the
// records and texts they always left: the fixtures were written by the reader as it was
// before UTF-8 and mixed charsets were read (PELORIN_WRITE_CHARSET_FIXTURES=1 rewrites them).
TEST_F(InnCharsets, RecordsOfSingleCharsetArticlesStayByteIdentical) {
    for (const char* group : {kKoi8Group, kLatinGroup})
        Ok({"subscribe", "nntp", Server(), group, "--from-start"});
    Ok({"sync"});
    const bool write = std::getenv("PELORIN_WRITE_CHARSET_FIXTURES") != nullptr;
    for (const char* group : {kKoi8Group, kLatinGroup}) {
        for (const char* extension : {".ttl", ".bdy"}) {
            const std::string stored =
                platform::testing::ReadHostFile(DatabaseFolder() + "/" + group + extension);
            ASSERT_FALSE(stored.empty()) << group << extension;
            const std::string fixture = Fixture(std::string("records-") + group + extension);
            if (write) {
                platform::testing::WriteHostFile(fixture, stored);
                continue;
            }
            EXPECT_TRUE(stored == platform::testing::ReadHostFile(fixture))
                << group << extension << " differs from " << fixture;
        }
    }
}

// Headers-only groups synchronized with the server's overview and by HEAD alone
// (NntpNoOverview) hold the same records, byte for byte, for articles of every charset.
TEST_F(InnCharsets, HeaderOnlyRecordsAreTheSameWithAndWithoutTheOverview) {
    const char* groups[] = {kKoi8Group, kLatinGroup, kMixedGroup};
    std::vector<std::string> records[2];
    for (int noOverview = 0; noOverview < 2; ++noOverview) {
        device_ = std::make_unique<CompanionDevice>();
        device_->options().environment.emplace_back("TZ", "UTC");
        Ok({"set", "NntpNoCompression", "1"});
        Ok({"set", "NntpNoOverview", std::to_string(noOverview)});
        for (const char* group : groups)
            Ok({"subscribe", "nntp", Server(), group, "--from-start", "--headers-only"});
        Ok({"sync"});
        for (const char* group : groups)
            records[noOverview].push_back(
                platform::testing::ReadHostFile(DatabaseFolder() + "/" + group + ".ttl"));
    }
    for (size_t i = 0; i < std::size(groups); ++i) {
        EXPECT_FALSE(records[0][i].empty()) << groups[i];
        EXPECT_TRUE(records[0][i] == records[1][i]) << groups[i];
    }
}

// A group of articles in every mix of charsets, in a group of the default code page (KOI8-R):
// the companion lists and shows each subject, sender and body as it was written.
TEST_F(InnCharsets, MixedCharsetArticlesReadRightInTheCompanion) {
    Ok({"subscribe", "nntp", Server(), kMixedGroup, "--from-start"});
    Ok({"sync", kMixedGroup});
    const std::string listed = Ok({"articles", kMixedGroup, "--tsv"});
    for (const Mixed& m : kMixed) {
        EXPECT_NE(listed.find(m.subject), std::string::npos) << m.file << "\n" << listed;
        const std::string name = std::string(m.from).substr(0, std::string(m.from).find(" <"));
        EXPECT_NE(listed.find(name), std::string::npos) << m.file << "\n" << listed;
        const std::string id = std::string("<") + m.file + "." + kMixedGroup + "@pelorin.test>";
        const std::string shown = Ok({"show", kMixedGroup, id});
        EXPECT_NE(shown.find(std::string("Subj: ") + m.subject), std::string::npos) << shown;
        EXPECT_NE(shown.find(m.body), std::string::npos) << shown;
    }
}

// A Cyrillic subject and a Latin-1 sender name posted with the companion into a group of
// KOI8-R and one of UTF-8: the server takes both (as encoded words, never raw bytes), and they
// read back as written; a body the group's code page cannot hold goes out as UTF-8, whole.
TEST_F(InnCharsets, NonAsciiNamesAndSubjectsArePostedAndReadBack) {
    Ok({"set", "LastUserName", "Jürgen Groß"});
    Ok({"set", "LastUserEmail", "jg@pelorin.test"});
    for (const char* group : {kKoi8PostGroup, kUtf8PostGroup}) {
        Ok({"subscribe", "nntp", Server(), group, "--from-start"});
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Open(platform::Utf8ToUtf16(group)));
        ASSERT_TRUE(db.SetCodePage(group == kKoi8PostGroup ? 20866 : 65001));
        ASSERT_TRUE(db.SetGroupFlag(groupdb::kGroupKeepSources, true));
        ASSERT_TRUE(db.SetGroupFlag(groupdb::kGroupNew, false));
    }
    Ok({"post", kKoi8PostGroup, "--subject", "Привет из Москвы"}, "Текст по-русски.\n");
    Ok({"post", kUtf8PostGroup, "--subject", "Привет из Москвы"}, "Текст по-русски.\n");
    // Greek is not in KOI8-R: the body goes as UTF-8.
    Ok({"post", kKoi8PostGroup, "--subject", "Ελληνικά"}, "Καλημέρα, Grüße.\n");
    Ok({"send"});
    EXPECT_EQ(Ok({"outbox"}).find("Outbox"), std::string::npos) << Ok({"outbox"});
    Ok({"sync"});
    for (const char* group : {kKoi8PostGroup, kUtf8PostGroup}) {
        const std::string listed = Ok({"articles", group, "--tsv"});
        EXPECT_NE(listed.find("Привет из Москвы"), std::string::npos) << group << "\n" << listed;
        EXPECT_NE(listed.find("Jürgen Groß"), std::string::npos) << group << "\n" << listed;
        std::vector<std::pair<std::string, std::string>> articles;  // id, source
        {
            groupdb::GroupDatabase db;
            ASSERT_TRUE(db.Open(platform::Utf8ToUtf16(group)));
            for (int32_t n = 0; n < db.RecordCount(); ++n) {
                ASSERT_TRUE(db.SelectByNumber(n));
                articles.emplace_back(db.MessageId(), platform::Utf16ToUtf8(db.ArticleSource()));
            }
        }
        EXPECT_EQ(articles.size(), group == std::string(kKoi8PostGroup) ? 2u : 1u);
        for (const auto& [id, source] : articles) {
            // Only ASCII in the header on the wire: the sender in UTF-8 words (KOI8-R has no
            // "ü"), the subject in the group's charset where that holds it.
            const std::string head = source.substr(0, source.find("\r\n\r\n"));
            for (const char c : head)
                ASSERT_LT(static_cast<unsigned char>(c), 0x80) << head;
            EXPECT_NE(head.find("From: =?UTF-8?B?"), std::string::npos) << head;
            const std::string shown = Ok({"show", group, id});
            if (shown.find("Ελληνικά") == std::string::npos) {
                EXPECT_NE(head.find(group == std::string(kKoi8PostGroup) ? "Subject: =?koi8-r?B?"
                                                                         : "Subject: =?UTF-8?B?"),
                          std::string::npos)
                    << head;
                EXPECT_NE(shown.find("Текст по-русски."), std::string::npos) << shown;
            } else {
                EXPECT_NE(head.find("Subject: =?UTF-8?B?"), std::string::npos) << head;
                EXPECT_NE(head.find("charset=UTF-8"), std::string::npos) << head;
                EXPECT_NE(shown.find("Καλημέρα, Grüße."), std::string::npos) << shown;
            }
        }
    }
}

// Flowed text: an article of another reader in Latin-1 with two quote levels reads with its
// paragraphs and depths; one the companion writes with SendFlowed (UTF-8, mixed scripts) goes
// out flowed and reads back as the paragraphs written, whatever width it was wrapped to.
TEST_F(InnCharsets, FlowedArticlesReadAsTheirParagraphs) {
    Ok({"set", "LastUserName", "Zoë"});
    Ok({"set", "LastUserEmail", "zoe@pelorin.test"});
    Ok({"set", "SendFlowed", "1"});
    Ok({"set", "ReformatOutWidth", "30"});
    Ok({"subscribe", "nntp", Server(), kFlowedGroup, "--from-start"});
    {
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Open(platform::Utf8ToUtf16(kFlowedGroup)));
        ASSERT_TRUE(db.SetCodePage(1252));
        ASSERT_TRUE(db.SetGroupFlag(groupdb::kGroupKeepSources, true));
        ASSERT_TRUE(db.SetGroupFlag(groupdb::kGroupNew, false));
    }
    const std::string written =
        "Привет, Zoë here: a paragraph in Кириллица, ελληνικά and 日本語 that is long enough "
        "to be wrapped several times.\n";
    Ok({"post", kFlowedGroup, "--subject", "Flowed"}, written);
    Ok({"send"});
    Ok({"sync", kFlowedGroup});
    groupdb::GroupDatabase db;
    ASSERT_TRUE(db.Open(platform::Utf8ToUtf16(kFlowedGroup)));
    ASSERT_EQ(db.RecordCount(), 2);
    for (int32_t n = 0; n < db.RecordCount(); ++n) {
        ASSERT_TRUE(db.SelectByNumber(n));
        EXPECT_TRUE(db.current().HasFlag(groupdb::kArticleFlowed)) << n;
    }
    std::string id;
    std::string source;
    for (int32_t n = 0; n < db.RecordCount(); ++n) {
        ASSERT_TRUE(db.SelectByNumber(n));
        if (db.current().messageId() != "<flowed.latin1@pelorin.test>") {
            id = db.current().messageId();
            source = platform::Utf16ToUtf8(db.ArticleSource());
        }
    }
    db.Close();
    // Sent wrapped to 30 columns with soft breaks, shown as one paragraph rewrapped to the
    // companion's width.
    EXPECT_NE(source.find("format=flowed"), std::string::npos) << source;
    EXPECT_NE(source.find(" \r\n"), std::string::npos) << source;
    std::string mine = Ok({"show", kFlowedGroup, id});
    for (size_t at = mine.find(" \n"); at != std::string::npos; at = mine.find(" \n", at))
        mine.replace(at, 2, " ");
    EXPECT_NE(mine.find("Привет, Zoë here: a paragraph in Кириллица, ελληνικά and 日本語 that "
                        "is long enough to be wrapped several times."),
              std::string::npos)
        << mine;
    const std::string theirs = Ok({"show", kFlowedGroup, "<flowed.latin1@pelorin.test>"});
    for (const char* line : {" >> Schöne Grüße aus Köln, bis später.",
                             " > Und schöne Grüße zurück.", "Danke, das freut mich.", "-- "}) {
        EXPECT_NE(theirs.find(line), std::string::npos) << line << "\n" << theirs;
    }
}

// Posting runs killed at any moment, then a run to the end: the server holds each article
// once. An item keeps its Message-ID from run to run (it is made of the article), so one that
// reached the server before the run was killed is refused as a duplicate and counted as sent.
TEST_F(InnCharsets, AKilledSendNeverPostsAnArticleTwice) {
    constexpr int kItems = 10;
    Ok({"set", "LastUserName", "Ann Author"});
    Ok({"set", "LastUserEmail", "ann@pelorin.test"});
    Ok({"subscribe", "nntp", Server(), kResendGroup, "--from-start"});
    for (int i = 0; i < kItems; ++i) {
        Ok({"post", kResendGroup, "--subject", "Resent " + std::to_string(i)},
           "Body " + std::to_string(i) + "\n");
    }
    for (int delay : {15, 25, 35, 45, 55, 65, 75, 85}) {
        const pid_t pid = testing::StartCompanion({"send"}, device_->options());
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    // A killed run may leave the outbox's busy marker to the next start; the next run takes
    // it over.
    Ok({"send"});
    Ok({"sync", kResendGroup});
    const std::vector<std::string> rows = testing::Lines(Ok({"articles", kResendGroup, "--tsv"}));
    std::multiset<std::string> subjects;  // the fields of the rows
    for (const std::string& row : rows) {
        size_t start = 0;
        for (size_t tab = row.find('\t'); start <= row.size(); tab = row.find('\t', start)) {
            subjects.insert(row.substr(start, tab == std::string::npos ? tab : tab - start));
            start = tab == std::string::npos ? row.size() + 1 : tab + 1;
        }
    }
    EXPECT_EQ(rows.size(), static_cast<size_t>(kItems)) << Ok({"articles", kResendGroup});
    for (int i = 0; i < kItems; ++i)
        EXPECT_EQ(subjects.count("Resent " + std::to_string(i)), 1u) << i;
    const std::string items = Ok({"outbox"});
    for (const std::string& line : testing::Lines(items)) {
        if (line.find("Resent") != std::string::npos) {
            EXPECT_NE(line.find(" sent "), std::string::npos) << items;
        }
    }
}

// With SendAllDuringSync an item that cannot be posted is said and waits in the outbox, and the
// run still brings the groups up to date: one refused item does not end every synchronization.
TEST_F(InnCharsets, AnItemThatCannotBePostedDoesNotEndTheSynchronization) {
    Ok({"set", "LastUserName", "Ann Author"});
    Ok({"set", "LastUserEmail", "ann@pelorin.test"});
    Ok({"set", "SendAllDuringSync", "1"});
    Ok({"subscribe", "nntp", Server(), "pelorin.cs.nosuch"});
    Ok({"subscribe", "nntp", Server(), kMixedGroup, "--from-start"});
    Ok({"post", "pelorin.cs.nosuch", "--subject", "Nowhere to go"}, "Body\n");
    const testing::RunResult run = device_->Run({"sync"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Error selecting group : "), std::string::npos) << run.err;
    EXPECT_EQ(testing::Lines(Ok({"articles", kMixedGroup, "--tsv"})).size(), std::size(kMixed));
    EXPECT_NE(Ok({"outbox", "outbox"}).find("Nowhere to go"), std::string::npos);
}

}  // namespace
}  // namespace companion
