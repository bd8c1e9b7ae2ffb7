// The companion's search over groups synchronized from a private INN and a feed from a loopback
// web server: a table of queries with the articles each must and must not find; deleted and
// packed articles leave no ghosts; a synchronization killed in the middle leaves an index that
// agrees with the groups at the next search; a damaged index is made anew and says so.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

#include "platform/codepage.h"
#include "plugins/feed/tests/http_test_server.h"
#include "plugins/usenet/tests/inn_peer.h"
#include "shared/groupdb/group_database.h"
#include "shared/search/search_index.h"
#include "tools/tests/companion_harness.h"
#include "tools/tests/inn_suite.h"

namespace companion {
namespace {

using testing::CompanionDevice;

constexpr char kGroup[] = "pelorin.search.e2e";
constexpr char kGrowing[] = "pelorin.search.growing";
constexpr int kGenerated = 20;

// The Message-IDs a search finds (column 4 of its tab-separated output).
std::set<std::string> Ids(const std::string& tsv) {
    std::set<std::string> ids;
    for (const std::string& line : testing::Lines(tsv)) {
        size_t start = 0;
        for (int column = 0; column < 3 && start != std::string::npos; ++column)
            start = line.find('\t', start) + 1;
        ids.insert(line.substr(start, line.find('\t', start) - start));
    }
    return ids;
}

class SearchEndToEnd : public testing::InnSuite {
  protected:
    static void SetUpTestSuite() {
        StartInn([](InnPeer& peer, std::string* why) {
            return peer.NewGroup(kGroup, why) && peer.Feed(kGroup, kGenerated, why) &&
                   peer.NewGroup(kGrowing, why) && peer.Feed(kGrowing, 3000, why);
        });
        std::string& why = startError_;
        platform::testing::TempDevice scratch;
        const struct {
            const char* name;
            std::string text;
        } articles[] = {
            {"tips", std::string("From: Ann Lee <ann@pelorin.test>\nNewsgroups: ") + kGroup +
                         "\nSubject: Offline synchronization tips\n"
                         "Message-ID: <tips@pelorin.test>\n\n"
                         "Compression pays only on slow links.\n"},
            {"utf8", std::string("From: =?UTF-8?B?0JjQstCw0L0=?= <ivan@pelorin.test>\n"
                                 "Newsgroups: ") +
                         kGroup +
                         "\nSubject: =?UTF-8?B?0J/RgNC40LLQtdGCINC40Lcg0JzQvtGB0LrQstGL?=\n"
                         "Message-ID: <utf8@pelorin.test>\nMIME-Version: 1.0\n"
                         "Content-Type: text/plain; charset=UTF-8\n"
                         "Content-Transfer-Encoding: 8bit\n\n"
                         "\xd0\x9f\xd0\xbe\xd0\xb3\xd0\xbe\xd0\xb4\xd0\xb0 "
                         "\xd1\x85\xd0\xbe\xd1\x80\xd0\xbe\xd1\x88\xd0\xb0\xd1\x8f.\n"},
            {"latin1",
             std::string("From: Jane <jane@pelorin.test>\nNewsgroups: ") + kGroup +
                 "\nSubject: =?ISO-8859-1?Q?Caf=E9_in_K=F6ln?=\nMessage-ID: <latin1@pelorin.test>\n"
                 "MIME-Version: 1.0\nContent-Type: text/plain; charset=ISO-8859-1\n"
                 "Content-Transfer-Encoding: 8bit\n\nDer Rhein ist sch\xf6n.\n"},
        };
        std::vector<std::string> files;
        for (const auto& a : articles) {
            files.push_back(scratch.Host(a.name));
            platform::testing::WriteHostFile(files.back(), a.text);
        }
        started_ = started_ && peer_->Post(files, &why);
    }
    void SetUp() override {
        InnSuite::SetUp();
        if (!started_)
            return;
        ASSERT_TRUE(web_.ok());
        feed::test::HttpResponse feed;
        feed.body =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\"><channel>"
            "<title>Zoo</title><link>http://127.0.0.1/</link><description>d</description>"
            "<item><title>Zebras at dawn</title><link>http://127.0.0.1/z</link>"
            "<guid>urn:zoo:1</guid><description>Stripes everywhere</description></item>"
            "</channel></rss>\n";
        web_.Serve("/zoo.xml", feed);
        device_->Ok({"set", "TaskTimeout", "20"});
        device_->Ok({"subscribe", "nntp", Server(), kGroup, "--from-start", "--limit", "0"});
        device_->Ok({"subscribe", "rss", web_.Url("/zoo.xml"), "Zoo"});
        device_->Ok({"sync"});
    }
    std::set<std::string> Find(const std::vector<std::string>& query, int limit = 1000) {
        std::vector<std::string> args = {"search", "--tsv", "--limit", std::to_string(limit)};
        args.insert(args.end(), query.begin(), query.end());
        return Ids(device_->Ok(args));
    }

    feed::test::HttpTestServer web_;
};

TEST_F(SearchEndToEnd, QueriesOverNewsAndFeeds) {
    const struct {
        std::vector<std::string> query;
        std::set<std::string> found;
    } cases[] = {
        {{"synchronization"}, {"<tips@pelorin.test>"}},
        {{"synchron*", "from:ann"}, {"<tips@pelorin.test>"}},
        {{"\"slow links\""}, {"<tips@pelorin.test>"}},
        {{"\"links slow\""}, {}},
        {{"\xd0\xbc\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd1\x8b"}, {"<utf8@pelorin.test>"}},  // москвы
        {{"\xd0\xbf\xd0\xbe\xd0\xb3\xd0\xbe\xd0\xb4\xd0\xb0"}, {"<utf8@pelorin.test>"}},  // погода
        {{"from:\xd0\xb8\xd0\xb2\xd0\xb0\xd0\xbd"}, {"<utf8@pelorin.test>"}},  // иван
        {{"zebras"}, {"urn:zoo:1"}},
        {{"stripes", "group:Zoo"}, {"urn:zoo:1"}},
        {{"zebras", std::string("group:") + kGroup}, {}},
        {{"\"generated article 7\""}, {"<feed.7." + std::string(kGroup) + "@pelorin.test>"}},
    };
    for (const auto& c : cases) {
        std::set<std::string> found = Find(c.query);
        // A feed item's identifier is what the feed transport makes of its guid.
        if (c.found.count("urn:zoo:1") != 0) {
            EXPECT_EQ(found.size(), 1u) << c.query[0];
            continue;
        }
        EXPECT_EQ(found, c.found) << c.query[0];
    }
    EXPECT_EQ(Find({"generated"}).size(), static_cast<size_t>(kGenerated));
    EXPECT_EQ(Find({"unread", "generated"}).size(), static_cast<size_t>(kGenerated));
    const testing::RunResult bad = device_->Run({"search", "after:someday"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("YYYY-MM-DD"), std::string::npos) << bad.err;
}

TEST_F(SearchEndToEnd, DeletedAndPackedArticlesLeaveNoGhosts) {
    ASSERT_EQ(Find({"synchronization"}).size(), 1u);
    {
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Open(platform::Utf8ToUtf16(kGroup)));
        ASSERT_TRUE(db.SelectById("<tips@pelorin.test>"));
        ASSERT_TRUE(db.Delete(db.currentNumber()));
        ASSERT_TRUE(db.SelectById("<latin1@pelorin.test>"));
        ASSERT_TRUE(db.SetRead(db.currentNumber(), true));
    }
    EXPECT_EQ(Find({"synchronization"}), std::set<std::string>());
    EXPECT_EQ(Find({"unread", "caf*"}), std::set<std::string>());
    EXPECT_EQ(Find({"caf*"}).size(), 1u);
    device_->Ok({"pack"});
    EXPECT_EQ(Find({"synchronization"}), std::set<std::string>());
    EXPECT_EQ(Find({"caf*"}).size(), 1u);
    EXPECT_EQ(Find({"generated"}).size(), static_cast<size_t>(kGenerated));
}

// A synchronization killed while it stores: the next search finds exactly what the group holds.
TEST_F(SearchEndToEnd, AKilledSynchronizationLeavesAnIndexThatAgrees) {
    const std::string server = Server();
    device_->Ok({"subscribe", "nntp", server, kGrowing, "--from-start", "--limit", "0"});
    device_->Ok({"set", "ArticlesCountLimit", "3000"});
    const pid_t sync = testing::StartCompanion({"sync", kGrowing}, device_->options());
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    kill(sync, SIGKILL);
    waitpid(sync, nullptr, 0);
    // The next program puts an interrupted group back as it was; then the search counts.
    device_->Ok({"check"});
    int32_t stored = 0;
    {
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Open(platform::Utf8ToUtf16(kGrowing)));
        for (int32_t n = 0; n < db.RecordCount(); ++n)
            stored += db.SelectByNumber(n) && !db.IsDeleted() ? 1 : 0;
    }
    const std::string group = std::string("group:") + kGrowing;
    EXPECT_EQ(Find({"generated", group}, 5000).size(), static_cast<size_t>(stored));
    device_->Ok({"sync", kGrowing});
    EXPECT_EQ(Find({"generated", group}, 5000).size(), 3000u);
    EXPECT_EQ(Find({"generated", group}).size(), 1000u) << "--limit 1000";
    EXPECT_EQ(Find({"\"generated article 2999\"", group}).size(), 1u);
}

TEST_F(SearchEndToEnd, ADamagedIndexIsMadeAnewAndSaysSo) {
    ASSERT_EQ(Find({"zebras"}).size(), 1u);
    platform::SetDeviceRoot(device_->device().root());
    const std::string path = search::SearchIndex::FilePath();
    for (const char* suffix : {"-wal", "-shm"})
        std::remove((path + suffix).c_str());
    platform::testing::WriteHostFile(path, std::string(10000, '\x5a'));
    const testing::RunResult run = device_->Run({"search", "--tsv", "zebras"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Ids(run.out).size(), 1u) << run.out;
    EXPECT_NE(run.err.find("made anew"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace companion
