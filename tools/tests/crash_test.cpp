// Crash safety for real: the companion is killed with SIGKILL at random moments of
// synchronization and pack runs over news groups of a private INN and a feed channel on a
// loopback web server. After each kill the next command (check) must put every interrupted
// group back exactly as it was before the run and find every group and the outbox sound;
// nothing stored before the run may be lost. At the end, runs that are left alone complete
// normally and bring in every article the server has.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "platform/codepage.h"
#include "plugins/feed/tests/http_test_server.h"
#include "plugins/usenet/tests/inn_peer.h"
#include "reader/sync/outbox.h"
#include "shared/groupdb/group_database.h"
#include "tools/tests/companion_harness.h"
#include "tools/tests/inn_suite.h"

namespace companion {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const kGroups[] = {"crash.alpha", "crash.beta", "crash.gamma"};
constexpr int kArticles[] = {1500, 1200, 600};
constexpr char kChannel[] = "Crash channel";
constexpr int kItems = 40;
constexpr int kFetchLimit = 150;
// Kills; every third one stops a pack-only run, the others synchronizations.
constexpr int kRounds = 45;

// Bytes of the header's count cache (written whenever a group is counted): not compared.
constexpr size_t kCountCacheBegin = 56 + groupdb::header_format::kCachedTotalOffset;
constexpr size_t kCountCacheEnd = 56 + groupdb::header_format::kKeywordsOffset;

const char* const kGroupExts[] = {".eco", ".ttl", ".xtl", ".ytl", ".ids", ".bdy"};

std::string RssFeed() {
    const time_t published = time(nullptr) - 7200;
    std::string feed =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\"><channel>"
        "<title>Crash</title><link>http://127.0.0.1/</link><description>d</description>\n";
    for (int i = 0; i < kItems; ++i) {
        char date[64];
        const time_t when = published + i * 60;
        tm utc;
        gmtime_r(&when, &utc);
        strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &utc);
        feed += "<item><title>Item " + std::to_string(i) + "</title><link>http://127.0.0.1/i/" +
                std::to_string(i) + "</link><description>Article " + std::to_string(i) +
                " of the channel</description><pubDate>" + date + "</pubDate>" +
                (i % 3 == 0 ? "<category>third</category>" : "") + "</item>\n";
    }
    return feed + "</channel></rss>\n";
}

// What a group holds: identifiers of articles that are not deleted, and its read pointer.
struct Holding {
    std::set<std::string> ids;
    int32_t readPointer = 0;
};

Holding HoldingOf(const std::u16string& base) {
    Holding holding;
    groupdb::GroupDatabase db;
    EXPECT_TRUE(db.Open(base)) << platform::Utf16ToUtf8(base);
    holding.readPointer = db.readPointer();
    for (int32_t n = 0; n < db.RecordCount(); ++n) {
        if (db.SelectByNumber(n) && !db.IsDeleted())
            holding.ids.insert(db.MessageId());
    }
    return holding;
}

// Outbox items that are not deleted, as (folder, subject, references).
std::multiset<std::string> OutboxItems() {
    std::multiset<std::string> items;
    outbox::OutboxStore box;
    EXPECT_TRUE(box.Open());
    const int32_t count = box.Begin();
    for (int32_t n = 0; n < count; ++n) {
        if (box.Read(n) && !box.item().deleted()) {
            items.insert(std::to_string(box.item().folder) + "|" +
                         platform::Utf16ToUtf8(box.item().subject) + "|" + box.item().references);
        }
    }
    return items;
}

class CrashTest : public testing::InnSuite {
  protected:
    static void SetUpTestSuite() {
        StartInn([](InnPeer& peer, std::string* why) {
            for (size_t i = 0; i < std::size(kGroups); ++i) {
                if (!peer.NewGroup(kGroups[i], why) || !peer.Feed(kGroups[i], kArticles[i], why))
                    return false;
            }
            return true;
        });
    }

    void SetUp() override {
        InnSuite::SetUp();
        if (!started_)
            return;
        ASSERT_TRUE(web_.ok());
        feed::test::HttpResponse response;
        response.body = RssFeed();
        web_.Serve("/crash.xml", response);
        folder_ = device_->device().Host("My Documents/NewsGroups");
        // Under AddressSanitizer, the leak check at exit of a process that loaded both plug-ins
        // sometimes crashes in the sanitizer's own walk of dynamic TLS (its tracer reads a
        // nonsense DTLS range); memory errors are still caught, and killed runs never get
        // there anyway.
        const char* asan = getenv("ASAN_OPTIONS");
        device_->options().environment.push_back(
            {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":detect_leaks=0"});
        const std::string server = Server();
        device_->Ok({"set", "TaskTimeout", "10"});
        device_->Ok({"set", "ArticlesCountLimit", std::to_string(kFetchLimit)});
        // Carbon copies make every synchronization write into the outbox as well.
        device_->Ok({"set", "CarbonKeywords", "generated article 1\r\nitem 3\r\n"});
        for (const char* group : kGroups)
            device_->Ok({"subscribe", "nntp", server, group, "--from-start", "--limit", "0"});
        device_->Ok({"subscribe", "rss", web_.Url("/crash.xml"), kChannel, "--limit", "0"});
        bases_ = {u"crash.alpha", u"crash.beta", u"crash.gamma", u"Crash channel"};
    }

    // The group and outbox files, without maintenance leftovers.
    std::map<std::string, std::string> Snapshot() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            const std::string name = entry.path().filename().string();
            bool data = name == "outbox.nt" || name == "outbox.mn";
            for (const char* ext : kGroupExts)
                data = data || (name.size() > 4 && name.compare(name.size() - 4, 4, ext) == 0);
            if (data)
                files[name] = platform::testing::ReadHostFile(entry.path().string());
        }
        return files;
    }

    static bool SameGroupFiles(const std::map<std::string, std::string>& a,
                               const std::map<std::string, std::string>& b,
                               const std::string& base) {
        for (const char* ext : kGroupExts) {
            const std::string name = base + ext;
            const auto x = a.find(name);
            const auto y = b.find(name);
            if (x == a.end() || y == b.end())
                return false;
            std::string left = x->second;
            std::string right = y->second;
            if (std::string(ext) == ".eco" && left.size() >= kCountCacheEnd &&
                right.size() >= kCountCacheEnd) {
                std::fill(left.begin() + kCountCacheBegin, left.begin() + kCountCacheEnd, 0);
                std::fill(right.begin() + kCountCacheBegin, right.begin() + kCountCacheEnd, 0);
            }
            if (left != right)
                return false;
        }
        return true;
    }

    // Between runs, as a reader would: some articles and outbox items are deleted, so that
    // packs have work to do.
    void DeleteSome(std::mt19937* random) {
        for (const std::u16string& base : bases_) {
            groupdb::GroupDatabase db;
            ASSERT_TRUE(db.Open(base));
            const int32_t count = db.RecordCount();
            for (int k = 0; k < 3 && count > 0; ++k)
                db.Delete(static_cast<int32_t>((*random)() % static_cast<uint32_t>(count)));
        }
        outbox::OutboxStore box;
        ASSERT_TRUE(box.Open());
        const int32_t items = box.Begin();
        if (items > 0)
            box.Delete(static_cast<int32_t>((*random)() % static_cast<uint32_t>(items)));
    }

    // A run left alone; answers how long it took.
    double TimedRun(const std::string& command) {
        const auto start = Clock::now();
        const testing::RunResult run = device_->Run({command});
        EXPECT_EQ(run.status, 0) << command << ": " << run.err;
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    // One run killed after `delay` seconds, then the checks.
    void KillAndVerify(const std::string& command, double delay, int round) {
        SCOPED_TRACE(command + " killed after " + std::to_string(delay) + " s in round " +
                     std::to_string(round));
        const auto before = Snapshot();
        std::map<std::u16string, Holding> held;
        for (const std::u16string& base : bases_)
            held[base] = HoldingOf(base);
        const std::multiset<std::string> items = OutboxItems();

        const pid_t pid = testing::StartCompanion({command}, device_->options());
        std::this_thread::sleep_for(std::chrono::duration<double>(delay));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFSIGNALED(status))
            ++killed_;

        std::set<std::u16string> interrupted;
        for (const std::u16string& base : bases_) {
            if (fs::exists(folder_ + "/" + platform::Utf16ToUtf8(base) + ".eco.backup"))
                interrupted.insert(base);
        }
        interrupted_ += static_cast<int>(interrupted.size());

        // The next command repairs and verifies.
        const testing::RunResult check = device_->Run({"check"});
        ASSERT_EQ(check.status, 0) << check.out << check.err;
        for (const std::u16string& base : bases_) {
            const std::string name = platform::Utf16ToUtf8(base);
            EXPECT_NE(check.out.find("group " + name + ": ok"), std::string::npos) << check.out;
            EXPECT_FALSE(fs::exists(folder_ + "/" + name + ".eco.backup")) << name;
        }
        EXPECT_NE(check.out.find("outbox: ok"), std::string::npos) << check.out;

        const auto after = Snapshot();
        for (const std::u16string& base : bases_) {
            const std::string name = platform::Utf16ToUtf8(base);
            if (interrupted.count(base) != 0) {
                EXPECT_TRUE(SameGroupFiles(before, after, name))
                    << name << " was not restored exactly";
                continue;
            }
            // Untouched, or the run completed it: nothing it held is gone.
            const Holding now = HoldingOf(base);
            for (const std::string& id : held[base].ids)
                EXPECT_EQ(now.ids.count(id), 1u) << name << " lost " << id;
            EXPECT_GE(now.readPointer, held[base].readPointer) << name;
        }
        const std::multiset<std::string> itemsAfter = OutboxItems();
        for (const std::string& item : items)
            EXPECT_GE(itemsAfter.count(item), items.count(item)) << "outbox lost " << item;
    }

    feed::test::HttpTestServer web_;
    std::string folder_;
    std::vector<std::u16string> bases_;
    int killed_ = 0;
    int interrupted_ = 0;
};

TEST_F(CrashTest, KilledSyncAndPackRunsLoseNothing) {
    std::random_device seeder;
    const uint32_t seed = seeder();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);

    // Runs left alone tell how long runs take. The first sync fetches everything and is much
    // longer than the later ones, which only pack and look for news: time the second.
    TimedRun("sync");
    const double syncTime = TimedRun("sync");
    DeleteSome(&random);
    const double packTime = TimedRun("pack");

    // The kill moments follow the machine's load: a run that ended before its kill shortens
    // the span of its kind, a killed one lengthens it a little again.
    double spans[2] = {syncTime * 1.1, packTime * 1.1};
    for (int round = 0; round < kRounds; ++round) {
        const bool pack = round % 3 == 2;
        const std::string command = pack ? "pack" : "sync";
        double& span = spans[pack ? 1 : 0];
        DeleteSome(&random);
        const int killedBefore = killed_;
        KillAndVerify(command, std::uniform_real_distribution<double>(0.0, span)(random), round);
        if (HasFatalFailure())
            return;
        span *= killed_ > killedBefore ? 1.05 : 0.75;
    }
    // Most runs must really have been killed, and groups caught in the middle of their work.
    // (Timing on a loaded machine varies: ask for a third, not for most.)
    EXPECT_GT(killed_, kRounds / 3);
    EXPECT_GT(interrupted_, 3);

    // Left alone, runs complete and bring in everything the server has that was not deleted.
    for (int run = 0; run < 14; ++run)
        TimedRun("sync");
    const testing::RunResult check = device_->Run({"check"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    for (size_t g = 0; g < std::size(kGroups); ++g) {
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Open(bases_[g]));
        std::set<std::string> stored;
        for (int32_t n = 0; n < db.RecordCount(); ++n) {
            ASSERT_TRUE(db.SelectByNumber(n));
            stored.insert(db.MessageId());
        }
        EXPECT_EQ(db.readPointer(), kArticles[g]) << kGroups[g];
        // Every article number is stored, or was seen (stored and later deleted and packed).
        for (int number = 1; number <= kArticles[g]; ++number) {
            const std::string id =
                "<feed." + std::to_string(number) + "." + kGroups[g] + "@pelorin.test>";
            EXPECT_TRUE(stored.count(id) != 0 || db.WasSeen(id)) << id;
        }
    }
    std::printf("[ crash    ] seed %u: %d of %d runs killed, %d groups caught mid-run\n", seed,
                killed_, kRounds, interrupted_);
}

}  // namespace
}  // namespace companion
