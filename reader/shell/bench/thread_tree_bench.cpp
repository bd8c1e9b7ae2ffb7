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
#include "platform/tests/temp_device.h"
#include "reader/shell/thread_tree.h"
#include "shared/groupdb/bench/bench_articles.h"
#include "shared/groupdb/group_database.h"
#include "shared/settings/settings_store.h"

namespace {

namespace fs = std::filesystem;
using groupdb::ArticleRecord;
using groupdb::GroupDatabase;

constexpr int kArticles = 50000;
constexpr char16_t kFolder[] = u"\\My Documents\\NewsGroups";
constexpr char16_t kGroup[] = u"bench.tree";

// The group, made on first use in a temporary device removed at exit.
const std::u16string& Group() {
    static const std::u16string name = [] {
        static const platform::testing::TempDevice device;  // removed when the program ends
        settings::SettingsStore store;
        store.WriteString(settings::kDatabasePath.name, kFolder);
        platform::CreateFolder(kFolder);

        GroupDatabase db;
        db.Create(0, kGroup, u"news", groupdb::kKeepForever, -2);
        std::mt19937 random(7);
        std::string text;
        for (const bench::Article& a : bench::MakeArticles(kArticles, 30)) {
            ArticleRecord r;
            r.SetMessageId(a.id);
            r.SetParentId(a.parent);
            r.SetFrom("Bench Author <author@bench.example>");
            r.SetSubject(a.parent.empty() ? "A subject of average length for the benchmark"
                                          : "Re: a subject of average length for the benchmark");
            const message::DateTime t = bench::DateTimeOf(a.time);
            r.SetTime(t);
            r.SetDateText(message::FormatDate(t, false));
            text.assign(1000 + random() % 1000, 'x');
            int32_t n = 0;
            db.AddArticle(&r, &text, nullptr, true, &n);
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
