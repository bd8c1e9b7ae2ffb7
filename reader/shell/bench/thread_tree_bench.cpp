// Thread tree benchmarks: building the article list of a 50,000-article group, threaded (as
// shown, and with unread-only and a filter on the subject) and flat, against the group
// database's own thread walk over the same group.
//
// The group is made once in a temporary device: threads of 1 to 30 articles, mostly replies to
// random earlier members, a few 500-deep chains, some replies whose parent was never stored, all
// arriving interleaved in time order, with texts of about 1.5 KB; about half read, one in fifty
// locked, one in ten deleted.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/device.h"
#include "reader/shell/thread_tree.h"
#include "shared/groupdb/group_database.h"
#include "shared/settings/settings_store.h"

namespace {

namespace fs = std::filesystem;
using groupdb::ArticleRecord;
using groupdb::GroupDatabase;

constexpr int kArticles = 50000;
constexpr int kChainLength = 500;
constexpr char16_t kFolder[] = u"\\My Documents\\NewsGroups";
constexpr char16_t kGroup[] = u"bench.tree";

// `parent` is the id of the article answered, or empty when the article answers none.
struct Article {
    int64_t time;  // seconds
    std::string id;
    std::string parent;
};

// The seed is the count, so a given count yields the same articles on each run. Threads are made
// one after another, and the closing sort by time interleaves them. addThread stops at `count`, so
// the last thread may be cut short but the total is exact.
std::vector<Article> MakeArticles(int count) {
    std::mt19937 random(static_cast<uint32_t>(count));
    std::vector<Article> articles;
    const int64_t start = 1767225600;  // 2026-01-01
    const int64_t span = 30 * 86400;
    int thread = 0;
    auto addThread = [&](int size, bool chain) {
        const int64_t t0 = start + static_cast<int64_t>(random() % span);
        std::vector<size_t> members;
        for (int i = 0; i < size && static_cast<int>(articles.size()) < count; ++i) {
            Article a;
            a.id = "<t" + std::to_string(thread) + "." + std::to_string(i) + "@bench>";
            // Member i falls in its own ten-minute slot after t0 (member 2 at 1200 to 1799
            // seconds). Times therefore rise strictly within a thread, and a stored parent still
            // comes before its replies after the sort.
            a.time = t0 + i * 600 + static_cast<int64_t>(random() % 600);
            if (i > 0) {
                // `members` holds indexes into `articles`, which stay valid when that vector
                // reallocates. A chain answers its newest member, so each article adds one level
                // of depth.
                const size_t parent = chain ? members.back() : members[random() % members.size()];
                a.parent = articles[parent].id;
            } else if (random() % 50 == 0) {
                // About one thread in fifty starts with a reply to an id that no article has.
                a.parent = "<never-stored-" + std::to_string(thread) + "@bench>";
            }
            members.push_back(articles.size());
            articles.push_back(a);
        }
        ++thread;
    };
    // For 50,000 articles this makes 5 chains of 500, together 2,500 articles; the random threads
    // below supply the rest.
    for (int c = 0; c < std::max(1, count / 10000); ++c)
        addThread(kChainLength, true);
    while (static_cast<int>(articles.size()) < count)
        addThread(1 + static_cast<int>(random() % 30), false);
    // Parents are stored as ids by now, so moving the articles breaks no reference. Articles with
    // equal times keep the order in which they were made.
    std::stable_sort(articles.begin(), articles.end(),
                     [](const Article& a, const Article& b) { return a.time < b.time; });
    return articles;
}

// Uses UTC, so the result does not depend on the machine's time zone. tm_year counts from 1900 and
// tm_mon from 0, hence the two offsets.
message::DateTime ToDateTime(int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    struct tm tm;
    gmtime_r(&t, &tm);
    message::DateTime d;
    d.year = static_cast<uint16_t>(tm.tm_year + 1900);
    d.month = static_cast<uint16_t>(tm.tm_mon + 1);
    d.day = static_cast<uint16_t>(tm.tm_mday);
    d.dayOfWeek = static_cast<uint16_t>(tm.tm_wday);
    d.hour = static_cast<uint16_t>(tm.tm_hour);
    d.minute = static_cast<uint16_t>(tm.tm_min);
    d.second = static_cast<uint16_t>(tm.tm_sec);
    return d;
}

// The group, made on first use in a temporary device removed at exit.
const std::u16string& Group() {
    // The static makes the lambda run once per process, so both benchmarks and their repetitions
    // share one group.
    static const std::u16string name = [] {
        std::string pattern = (fs::temp_directory_path() / "pelorin-tree-bench-XXXXXX");
        const std::string root = mkdtemp(&pattern[0]) != nullptr ? pattern : std::string();
        // Static because a function given to atexit cannot capture anything. It is constructed
        // before the handler is registered, so it is destroyed only after the handler has run.
        static std::string removeAtExit;
        removeAtExit = root;
        std::atexit([] { fs::remove_all(fs::path(removeAtExit)); });
        // The root must be set before the settings, folder and database calls below, which are
        // meant for the temporary device.
        platform::SetDeviceRoot(root);
        settings::SettingsStore store;
        store.WriteString(settings::kDatabasePath.name, kFolder);
        platform::CreateFolder(kFolder);

        GroupDatabase db;
        db.Create(0, kGroup, u"news", groupdb::kKeepForever, -2);
        // A fixed seed keeps text lengths and marks the same from run to run.
        std::mt19937 random(7);
        std::string text;
        for (const Article& a : MakeArticles(kArticles)) {
            ArticleRecord r;
            r.SetMessageId(a.id);
            r.SetParentId(a.parent);
            r.SetFrom("Bench Author <author@bench.example>");
            r.SetSubject(a.parent.empty() ? "A subject of average length for the benchmark"
                                          : "Re: a subject of average length for the benchmark");
            const message::DateTime t = ToDateTime(a.time);
            r.SetTime(t);
            r.SetDateText(message::FormatDate(t, false));
            text.assign(1000 + random() % 1000, 'x');
            int32_t n = 0;
            db.AddArticle(&r, &text, nullptr, true, &n);
            // One roll from 0 to 99 decides all three marks. Rolls 0 to 49 are read; 7 and 57 are
            // locked, the first read and the second unread; 3, 13 and so on up to 93 are deleted,
            // half of them read. No roll is both locked and deleted.
            const uint32_t roll = random() % 100;
            if (roll < 50)
                db.SetRead(n, true);
            if (roll % 50 == 7)
                db.SetLocked(n, 1);
            if (roll % 10 == 3)
                db.Delete(n);
        }
        db.CommitAll();
        return std::u16string(kGroup);
    }();
    return name;
}

// The values go in through Arg() and come back as state.range(0), so a new variant needs an Arg()
// in the registration as well as a case in the switch.
enum Variant { kThreaded, kUnreadOnly, kFiltered, kFlat };

void BM_BuildThreadTree(benchmark::State& state) {
    GroupDatabase db;
    // Opening the group, and making it on first use, happens before the timed loop and is not
    // measured.
    if (!db.Open(Group())) {
        state.SkipWithError("open failed");
        return;
    }
    shell::ThreadTreeOptions options;
    switch (state.range(0)) {
        case kUnreadOnly:
            options.unreadOnly = true;
            break;
        case kFiltered:
            // Aimed at the subjects that Group() gives to articles with a parent; the others have
            // no "Re:".
            options.filter = u"re: a subject";
            break;
        case kFlat:
            options.flat = true;
            break;
        default:
            break;
    }
    shell::ThreadTree tree;
    int32_t visited = 0;
    for (auto _ : state) {
        shell::BuildThreadTree(
            db, options,
            [&](int32_t n) {
                // Overwritten on each call, so the counter reports the last number passed in
                // during the final build.
                visited = n;
                return true;
            },
            &tree);
        // Keeps the compiler from treating the built list as unused and dropping work.
        benchmark::DoNotOptimize(tree.items.data());
    }
    state.counters["items"] = static_cast<double>(tree.items.size());
    state.counters["visited"] = static_cast<double>(visited);
}
// Each variant is repeated five times, and only aggregates such as the mean and median are
// reported.
BENCHMARK(BM_BuildThreadTree)
    ->ArgName("variant")
    ->Arg(kThreaded)
    ->Arg(kUnreadOnly)
    ->Arg(kFiltered)
    ->Arg(kFlat)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_WalkThreads(benchmark::State& state) {
    GroupDatabase db;
    if (!db.Open(Group())) {
        state.SkipWithError("open failed");
        return;
    }
    // Declared outside the loop so that its size can be reported afterwards.
    std::vector<GroupDatabase::ThreadEntry> entries;
    for (auto _ : state) {
        db.WalkThreads(&entries);
        benchmark::DoNotOptimize(entries.data());
    }
    state.counters["entries"] = static_cast<double>(entries.size());
}
BENCHMARK(BM_WalkThreads)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
