// The companion end to end against a private INN on loopback, with the real NNTP plug-in: the
// read pointer and the fetch limit across runs, the article limit, passive groups, groups of
// a transport that is not loaded, headers-only groups, identifiers seen before, carbon copies,
// posting (by send, during a run, and a failing Select), pack-only runs, Ctrl-C, and controls
// in decoded headers and bodies.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "platform/codepage.h"
#include "platform/device.h"
#include "platform/tests/temp_device.h"
#include "plugins/feed/tests/http_test_server.h"
#include "plugins/usenet/tests/inn_peer.h"
#include "plugins/usenet/tests/scripted_server.h"
#include "reader/sync/outbox.h"
#include "shared/groupdb/group_database.h"
#include "shared/settings/busy_markers.h"
#include "shared/settings/settings_store.h"
#include "tools/tests/companion_harness.h"
#include "tools/tests/inn_suite.h"

namespace companion {
namespace {

namespace fs = std::filesystem;
using testing::CompanionDevice;
using testing::RunResult;

constexpr char kCounted[] = "pelorin.e2e.counted";  // 30 articles
constexpr char kMisc[] = "pelorin.e2e.misc";        // 12 articles
constexpr char kBig[] = "pelorin.e2e.big";          // 3000 articles
constexpr char kPost[] = "pelorin.test.post";

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct GroupState {
    int32_t count = -1;
    int32_t readPointer = 0;
    int32_t withText = 0;
};

GroupState State(const std::u16string& base) {
    GroupState state;
    groupdb::GroupDatabase db;
    if (!db.Open(base))
        return state;
    state.count = db.RecordCount();
    state.readPointer = db.readPointer();
    for (int32_t n = 0; n < state.count; ++n) {
        if (db.SelectByNumber(n) && db.HasText())
            ++state.withText;
    }
    return state;
}

class InnEndToEnd : public testing::InnSuite {
  protected:
    static void SetUpTestSuite() {
        StartInn([](InnPeer& peer, std::string* why) {
            return peer.NewGroup(kCounted, why) && peer.Feed(kCounted, 30, why) &&
                   peer.NewGroup(kMisc, why) && peer.Feed(kMisc, 12, why) &&
                   peer.NewGroup(kBig, why) && peer.Feed(kBig, 3000, why);
        });
    }
    void SetUp() override {
        InnSuite::SetUp();
        if (!started_)
            return;
        Ok({"set", "TaskTimeout", "20"});
    }
};

// Feeds and news groups in one all-groups run: a feed that answers 404, a feed without a
// channel and a news group the server does not have each end alone with their message; every
// other group is synchronized, and the companion names each failure and fails.
TEST_F(InnEndToEnd, FailedGroupsDoNotStopTheRun) {
    feed::test::HttpTestServer web;
    ASSERT_TRUE(web.ok());
    const auto xml = [](const std::string& body) {
        feed::test::HttpResponse response;
        response.body = body;
        return response;
    };
    const std::string feed =
        "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Loopback</title>"
        "<link>http://127.0.0.1/</link><description>d</description>"
        "<item><title>One</title><link>http://127.0.0.1/1</link><description>first"
        "</description></item><item><title>Two</title><link>http://127.0.0.1/2</link>"
        "<description>second</description></item></channel></rss>\n";
    web.Serve("/a.xml", xml(feed));
    web.Serve("/c.xml", xml(feed));
    web.Serve("/nochannel.xml", xml("<?xml version=\"1.0\"?><rss version=\"2.0\"></rss>\n"));
    Ok({"subscribe", "rss", web.Url("/a.xml"), "Alpha"});
    Ok({"subscribe", "rss", web.Url("/gone.xml"), "Beta"});
    Ok({"subscribe", "rss", web.Url("/c.xml"), "Gamma"});
    Ok({"subscribe", "rss", web.Url("/nochannel.xml"), "Delta"});
    Ok({"subscribe", "nntp", Server(), "pelorin.e2e.nosuch", "--from-start"});
    Ok({"subscribe", "nntp", Server(), kMisc, "--from-start"});

    const RunResult run = Run({"sync"});
    EXPECT_EQ(run.status, 1);
    std::vector<std::string> failed;
    for (const std::string& line : testing::Lines(run.err)) {
        if (line.rfind("pelorinctl: ", 0) == 0)
            failed.push_back(line.substr(12));
    }
    ASSERT_EQ(failed.size(), 3u) << run.err;
    EXPECT_EQ(failed[0], "Beta: Error connecting to network : HTTP status 404");
    EXPECT_EQ(failed[1].rfind("Delta: Error group selecting : ", 0), 0u) << failed[1];
    EXPECT_GT(failed[1].size(), std::string("Delta: Error group selecting : ").size())
        << "the transport's own text follows";
    EXPECT_EQ(failed[2].rfind("pelorin.e2e.nosuch: Error group selecting : ", 0), 0u) << failed[2];
    EXPECT_EQ(State(u"Alpha").count, 2);
    EXPECT_EQ(State(u"Gamma").count, 2);
    EXPECT_EQ(State(u"pelorin.e2e.misc").count, 12);
    for (const char16_t* name : {u"Beta", u"Delta", u"pelorin.e2e.nosuch"})
        EXPECT_EQ(State(name).count, 0);
}

TEST_F(InnEndToEnd, ReadPointerFetchLimitAndArticleLimitAcrossRuns) {
    Ok({"set", "ArticlesCountLimit", "10"});
    Ok({"subscribe", "nntp", Server(), kCounted, "--from-start", "--limit", "25"});
    const std::u16string counted = u"pelorin.e2e.counted";

    const int expected[] = {10, 20, 25, 25};
    const int pointers[] = {10, 20, 25, 25};
    for (int run = 0; run < 4; ++run) {
        const RunResult sync = Run({"sync", kCounted});
        EXPECT_EQ(sync.status, 0) << sync.err;
        EXPECT_EQ(sync.err, "") << "no progress without a terminal";
        const GroupState state = State(counted);
        EXPECT_EQ(state.count, expected[run]) << "run " << run;
        // Once the limit is reached nothing is asked for: had Query been called, an article
        // would have been fetched before the loop noticed the limit.
        EXPECT_EQ(state.readPointer, pointers[run]) << "run " << run;
    }
    EXPECT_TRUE(Contains(Ok({"check", kCounted}), "ok"));
}

TEST_F(InnEndToEnd, NewestFirstPassiveGroupsAndOtherTransports) {
    Ok({"set", "ArticlesCountLimit", "5"});
    Ok({"subscribe", "nntp", Server(), kMisc});  // read pointer -2: the newest five
    Ok({"subscribe", "nntp", Server(), kCounted, "--from-start"});
    {
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Open(u"pelorin.e2e.counted"));
        db.SetPassive(true);
    }
    // A group whose transport is not loaded: only the NNTP plug-in is in this folder.
    const std::string only = device_->device().Host("plugins");
    fs::create_directories(only);
    fs::create_symlink(std::string(PELORIN_BIN_DIR) + "/TransportUsenet.DLL",
                       only + "/TransportUsenet.DLL");
    Ok({"subscribe", "rss", "http://127.0.0.1:9/feed.xml"});
    device_->options().transports = only;

    const RunResult sync = Run({"sync"});
    EXPECT_EQ(sync.status, 0) << sync.err;
    EXPECT_TRUE(Contains(sync.err, "'127.0.0.1' needs the transport with signature 51"))
        << sync.err;
    const GroupState misc = State(u"pelorin.e2e.misc");
    EXPECT_EQ(misc.count, 5);
    EXPECT_EQ(misc.readPointer, 12);
    EXPECT_EQ(Ok({"articles", kMisc, "--tsv"}).find("<feed.8." + std::string(kMisc)), 2u);
    EXPECT_EQ(State(u"pelorin.e2e.counted").count, 0) << "passive: skipped by an all-groups run";
    EXPECT_EQ(State(u"127.0.0.1").count, 0);

    // Chosen alone, the passive group is synchronized; the other transport's group cannot be.
    Ok({"sync", kCounted});
    EXPECT_EQ(State(u"pelorin.e2e.counted").count, 5);
    const RunResult feed = Run({"sync", "127.0.0.1"});
    EXPECT_EQ(feed.status, 1);
    EXPECT_TRUE(Contains(feed.err, "not loaded")) << feed.err;
}

TEST_F(InnEndToEnd, SeenIdentifiersAndCarbonCopies) {
    Ok({"set", "ArticlesCountLimit", "100"});
    Ok({"set", "CarbonKeywords", "nothing here\r\nGENERATED article 7 in\r\n"});
    Ok({"subscribe", "nntp", Server(), kMisc, "--from-start"});
    Ok({"sync"});
    const GroupState misc = State(u"pelorin.e2e.misc");
    EXPECT_EQ(misc.count, 12);
    EXPECT_EQ(misc.withText, 12);

    // The keyword matched the body "Body of generated article 7 in ..." in another letter case.
    outbox::OutboxStore box;
    ASSERT_TRUE(box.Open());
    std::vector<std::string> copies;
    box.Begin();
    while (box.Next(outbox::kFolderCarbonCopies))
        copies.push_back(box.item().references);
    box.Close();
    EXPECT_EQ(copies, std::vector<std::string>{"<feed.7." + std::string(kMisc) + "@pelorin.test>"});
    EXPECT_TRUE(Contains(Ok({"outbox", "carbon"}), "Generated article 7"));

    // Identifiers seen before are not stored again, even after the articles were packed away.
    {
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Open(u"pelorin.e2e.misc"));
        db.DeleteAll();
        db.SetReadPointer(-1);
    }
    Ok({"sync", kMisc});
    EXPECT_EQ(State(u"pelorin.e2e.misc").count, 0);
    EXPECT_EQ(State(u"pelorin.e2e.misc").readPointer, 12);
    EXPECT_TRUE(Contains(Ok({"check"}), "group pelorin.e2e.misc: ok"));
}

TEST_F(InnEndToEnd, HeadersOnlyGroupsFetchTextsOnDemand) {
    Ok({"set", "ArticlesCountLimit", "100"});
    {
        groupdb::GroupDatabase db;
        ASSERT_TRUE(
            db.Create(0, platform::Utf8ToUtf16(kMisc), platform::Utf8ToUtf16(Server()), 14, -1));
        db.SetArticleLimit(300);
        db.SetGroupFlag(groupdb::kGroupHeadersOnly, true);
        db.SetGroupFlag(groupdb::kGroupReformat, true);
    }
    Ok({"sync"});
    const GroupState state = State(u"pelorin.e2e.misc");
    EXPECT_EQ(state.count, 12);
    EXPECT_EQ(state.withText, 0);
    const std::string id = "<feed.3." + std::string(kMisc) + "@pelorin.test>";
    const std::string shown = Ok({"show", kMisc, id});
    EXPECT_TRUE(Contains(shown, "Subj: Generated article 3\n")) << shown;
    EXPECT_TRUE(Contains(shown, "Body of generated article 3 in " + std::string(kMisc))) << shown;
    EXPECT_EQ(State(u"pelorin.e2e.misc").withText, 1) << "the shown text is kept";
    EXPECT_EQ(Ok({"show", kMisc, id}), shown);  // from the store
    EXPECT_EQ(State(u"pelorin.e2e.misc").withText, 1);
}

// Encoded words and bodies from the server decode to controls; the companion shows them as
// escapes and keeps every article on one row of the listing.
TEST_F(InnEndToEnd, DecodedControlsAreShownAsEscapes) {
    constexpr char kHostile[] = "pelorin.e2e.hostile";
    std::string why;
    ASSERT_TRUE(peer_->NewGroup(kHostile, &why)) << why;
    const std::string file = device_->device().Host("hostile.txt");
    platform::testing::WriteHostFile(
        file, std::string("From: =?utf-8?q?Eve=1B]0;owned=07?= <eve@pelorin.test>\n"
                          "Newsgroups: ") +
                  kHostile +
                  "\n"
                  "Subject: =?utf-8?q?Hi=1B]0;title=07=0A_____9_N--T__forged_row=C2=9B2J?=\n"
                  "Message-ID: <hostile.1@pelorin.test>\n"
                  "MIME-Version: 1.0\n"
                  "Content-Type: text/plain; charset=utf-8\n"
                  "Content-Transfer-Encoding: 8bit\n"
                  "\n"
                  "Copy \x1b]52;c;cm0gLXJmIH4=\x07 then\tclear \x1b[2J\b\b\n");
    ASSERT_TRUE(peer_->Post({file}, &why)) << why;
    Ok({"subscribe", "nntp", Server(), kHostile, "--from-start"});
    Ok({"sync", kHostile});

    const std::string listed = Ok({"articles", kHostile});
    EXPECT_EQ(testing::FirstControl(listed), "");
    EXPECT_EQ(testing::Lines(listed).size(), 1u) << listed;
    EXPECT_TRUE(Contains(listed, "Hi\\x1b]0;title\\x07\\x0a     9 N--T  forged row\\x9b2J"))
        << listed;
    const std::string tsv = Ok({"articles", kHostile, "--tsv"});
    EXPECT_EQ(testing::FirstControl(tsv), "");
    EXPECT_EQ(testing::Lines(tsv).size(), 1u) << tsv;
    const std::string shown = Ok({"show", kHostile, "<hostile.1@pelorin.test>"});
    EXPECT_EQ(testing::FirstControl(shown), "");
    EXPECT_TRUE(Contains(shown, "From: Eve\\x1b]0;owned\\x07\n")) << shown;
    EXPECT_TRUE(Contains(shown, "Copy \\x1b]52;c;cm0gLXJmIH4=\\x07 then")) << shown;
    EXPECT_TRUE(Contains(shown, "clear \\x1b[2J")) << shown;
}

TEST_F(InnEndToEnd, PostingBySendDuringSyncAndAFailingSelect) {
    Ok({"set", "ArticlesCountLimit", "100"});
    Ok({"set", "LastUserName", "Ann Author"});
    Ok({"set", "LastUserEmail", "ann@pelorin.test"});
    Ok({"subscribe", "nntp", Server(), kPost, "--from-start"});
    Ok({"subscribe", "nntp", Server(), "pelorin.test.nosuch"});

    // send: the article reaches the server and comes back with the next synchronization.
    Ok({"post", kPost, "--subject", "Sent by send"}, "Hello from the companion.\n");
    Ok({"send"});
    EXPECT_EQ(Ok({"outbox", "outbox"}), "");
    Ok({"sync", kPost});
    EXPECT_TRUE(Contains(Ok({"articles", kPost}), "Sent by send"));

    // SendAllDuringSync: posted at the start of the run, fetched by the same run.
    Ok({"set", "SendAllDuringSync", "1"});
    Ok({"post", kPost, "--subject", "Sent during sync"}, "Second.\n");
    Ok({"sync", kPost});
    EXPECT_TRUE(Contains(Ok({"articles", kPost}), "Sent during sync"));
    Ok({"set", "SendAllDuringSync", "0"});

    // A Select failure on the second of three items: the first is sent, the rest wait.
    Ok({"post", kPost, "--subject", "Queue one"}, "1\n");
    Ok({"post", "pelorin.test.nosuch", "--subject", "Queue two"}, "2\n");
    Ok({"post", kPost, "--subject", "Queue three"}, "3\n");
    const RunResult send = Run({"send"});
    EXPECT_EQ(send.status, 1);
    EXPECT_TRUE(Contains(send.err, "Error selecting group : ")) << send.err;
    const std::string waiting = Ok({"outbox", "outbox"});
    EXPECT_FALSE(Contains(waiting, "Queue one"));
    EXPECT_TRUE(Contains(waiting, "Queue two"));
    EXPECT_TRUE(Contains(waiting, "Queue three"));
    EXPECT_TRUE(Contains(Ok({"outbox", "sent"}), "Queue one"));
}

TEST_F(InnEndToEnd, PackOnlyRunsDropDeletedArticles) {
    Ok({"set", "ArticlesCountLimit", "100"});
    Ok({"subscribe", "nntp", Server(), kMisc, "--from-start"});
    Ok({"sync"});
    {
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Open(u"pelorin.e2e.misc"));
        for (int32_t n = 0; n < 12; n += 2)
            db.Delete(n);
        db.SetLocked(2, 1);  // locked before deleting would keep it; here it is already deleted
    }
    Ok({"pack"});
    const GroupState state = State(u"pelorin.e2e.misc");
    EXPECT_EQ(state.count, 7) << "six deleted, one of them locked again";
    EXPECT_EQ(state.readPointer, 12);
    EXPECT_TRUE(Contains(Ok({"check"}), "group pelorin.e2e.misc: ok"));
    Ok({"sync"});
    EXPECT_EQ(State(u"pelorin.e2e.misc").count, 7) << "nothing comes back";
}

TEST_F(InnEndToEnd, InterruptEndsTheRunLikeCancelling) {
    Ok({"set", "ArticlesCountLimit", "3000"});
    Ok({"subscribe", "nntp", Server(), kBig, "--from-start", "--limit", "3000"});
    const std::string errors = device_->device().Host("sync.err");
    const pid_t pid = testing::StartCompanion({"sync"}, device_->options(), errors);
    // Wait until the run is storing articles, then ask it to stop.
    const std::string ttl = device_->device().Host("My Documents/NewsGroups/pelorin.e2e.big.ttl");
    for (int i = 0; i < 500 && (!fs::exists(ttl) || fs::file_size(ttl) < 40000); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_TRUE(Contains(platform::testing::ReadHostFile(errors), "Process aborted by user"));
    const GroupState state = State(u"pelorin.e2e.big");
    EXPECT_GT(state.count, 0);
    EXPECT_LT(state.count, 3000);
    // The articles stored before the stop stay, and the pointer follows them.
    EXPECT_EQ(state.readPointer, state.count);
    EXPECT_TRUE(Contains(Ok({"check"}), "group pelorin.e2e.big: ok"));
    Ok({"sync"});
    EXPECT_EQ(State(u"pelorin.e2e.big").count, 3000);
}

// Ctrl-C while the server says nothing after its greeting (the run waits in Connect): the
// stop request reaches the waiting read, and the companion ends within a few seconds.
TEST_F(InnEndToEnd, CtrlCEndsARunThatWaitsForTheServer) {
    using usenet::testing::ScriptedServer;
    ScriptedServer server({ScriptedServer::Send("200 slow server\r\n"), ScriptedServer::ReadLine(),
                           ScriptedServer::Pause(8000)});
    Ok({"subscribe", "nntp", "127.0.0.1:" + std::to_string(server.port()), "pelorin.e2e.slow"});
    const std::string errors = device_->device().Host("errors.txt");
    const pid_t pid = testing::StartCompanion({"sync"}, device_->options(), errors);
    const std::u16string marker = settings::BusyMarkerName(u"pelorin.e2e.slow");
    for (int i = 0;
         i < 500 && settings::MarkerHeldBy(marker) != settings::MarkerHolder::kOtherProcess; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // inside Connect by now
    const auto asked = std::chrono::steady_clock::now();
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(4));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_TRUE(Contains(platform::testing::ReadHostFile(errors), "Process aborted by user"))
        << platform::testing::ReadHostFile(errors);
    EXPECT_EQ(settings::MarkerHeldBy(marker), settings::MarkerHolder::kNone);
}

// The same group synchronized over a compressed connection (INN offers COMPRESS DEFLATE, and
// the companion takes it when told to: INN is on loopback) and over a plain one
// (NntpNoCompression set): every file of the group is the same, byte for byte.
TEST_F(InnEndToEnd, CompressedSyncStoresTheSameFilesAsUncompressed) {
    std::string why;
    ASSERT_TRUE(peer_->Post(
        {std::string(PELORIN_SOURCE_DIR) + "/plugins/usenet/tests/testdata/articles/dots.txt"},
        &why))
        << why;
    const auto syncInto = [this](CompanionDevice* device, bool compress) {
        device->Ok({"set", "TaskTimeout", "20"});
        device->Ok({"set", "ArticlesCountLimit", "1000"});
        device->Ok({"set", "NntpNoCompression", compress ? "0" : "1"});
        device->Ok({"set", "NntpAlwaysCompress", compress ? "1" : "0"});
        for (const char* group : {kCounted, "pelorin.test.post"})
            device->Ok({"subscribe", "nntp", Server(), group, "--from-start"});
        device->Ok({"sync"});
    };
    CompanionDevice compressed;
    CompanionDevice plain;
    syncInto(&compressed, true);
    syncInto(&plain, false);
    const auto folder = [](const CompanionDevice& device) {
        const std::string where = device.Ok({"where"});
        const size_t at = where.find("database ");
        return where.substr(at + 9, where.find('\n', at) - at - 9);
    };
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder(compressed))) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("search-index", 0) == 0)
            continue;  // the search index, a cache with times of its own
        const std::string other = folder(plain) + "/" + name;
        ASSERT_TRUE(fs::exists(other)) << name;
        EXPECT_TRUE(platform::testing::ReadHostFile(entry.path().string()) ==
                    platform::testing::ReadHostFile(other))
            << name << " differs";
        ++files;
    }
    EXPECT_GE(files, 12u) << "two groups of six or more files";
    platform::SetDeviceRoot(compressed.device().root());
    EXPECT_EQ(State(platform::Utf8ToUtf16(kCounted)).count, 30);
}

// A server whose compressed data turns out damaged in the middle of a synchronization: the run
// fails with a message that says so, the article stored before stays, and the group's read
// pointer stays on it, so the next run asks for the rest again.
TEST_F(InnEndToEnd, DamagedCompressedDataKeepsTheReadPointer) {
    using usenet::testing::ScriptedServer;
    const std::string article =
        "220 1 <one@scripted> article\r\nFrom: Anna <anna@example.org>\r\n"
        "Subject: The one that arrives\r\nMessage-ID: <one@scripted>\r\n\r\nBody.\r\n.\r\n";
    ScriptedServer server(
        {ScriptedServer::Send("200 scripted\r\n"), ScriptedServer::ReadLine(),
         ScriptedServer::Send("101 list\r\nREADER\r\nCOMPRESS DEFLATE\r\n.\r\n"),
         ScriptedServer::ReadLine(), ScriptedServer::Send("206 on\r\n"),
         ScriptedServer::StartCompression(), ScriptedServer::ReadLine(),
         ScriptedServer::Send("211 3 1 3 pelorin.e2e.damaged\r\n"), ScriptedServer::ReadLine(),
         ScriptedServer::Send(article), ScriptedServer::ReadLine(),
         ScriptedServer::SendUncompressed("\xff\xff\xff damaged")},
        ScriptedServer::Capabilities::kScripted);
    Ok({"set", "NntpAlwaysCompress", "1"});
    Ok({"subscribe", "nntp", "127.0.0.1:" + std::to_string(server.port()), "pelorin.e2e.damaged",
        "--from-start"});
    const RunResult run = Run({"sync"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.err,
                         "pelorin.e2e.damaged: Error reading article: the server sent "
                         "damaged compressed data: "))
        << run.err;
    const GroupState state = State(u"pelorin.e2e.damaged");
    EXPECT_EQ(state.count, 1);
    EXPECT_EQ(state.readPointer, 1);
}

}  // namespace
}  // namespace companion
