// Group database benchmarks: opening a group and walking every article through the thread
// iterator as the thread tree does, counting, and pack against plain copying of the same files.
//
// The groups are made once per size in a temporary device: threads of 1 to 20 articles (replies
// to random earlier members), a few 500-deep chains, some replies whose parent was never stored,
// all arriving interleaved in time order, each with a text of about 1.5 KB; a tenth deleted.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "platform/codepage.h"
#include "platform/device.h"
#include "platform/durable_file.h"
#include "platform/tests/temp_device.h"
#include "shared/groupdb/bench/bench_articles.h"
#include "shared/groupdb/group_database.h"
#include "shared/settings/settings_store.h"

namespace {

namespace fs = std::filesystem;
using groupdb::ArticleRecord;
using groupdb::GroupDatabase;

constexpr char16_t kFolder[] = u"\\My Documents\\NewsGroups";
const char* const kPackedExts[] = {".ttl", ".bdy", ".xtl", ".ytl"};

// One temporary device for the whole run, removed when the program ends.
std::string DeviceRoot() {
    static const platform::testing::TempDevice device;
    static const bool made = [] {
        settings::SettingsStore store;
        store.WriteString(settings::kDatabasePath.name, kFolder);
        platform::CreateFolder(kFolder);
        return true;
    }();
    (void)made;
    return device.root();
}

std::string HostFile(const std::string& name) {
    return DeviceRoot() + "/My Documents/NewsGroups/" + name;
}

// Stores `articles` into a new group `name` as a synchronization does (a tenth then deleted, as
// a reader would); false when the group cannot be made.
bool FillGroup(const std::u16string& name, const std::vector<bench::Article>& articles) {
    GroupDatabase db;
    if (!db.Create(0, name, u"news", groupdb::kKeepForever, -2))
        return false;
    std::mt19937 random(7);
    std::string text;
    for (const bench::Article& a : articles) {
        ArticleRecord r;
        r.SetMessageId(a.id);
        r.SetParentId(a.parent);
        r.SetFrom("Bench Author <author@bench.example>");
        r.SetSubject("Re: a subject of average length for the benchmark");
        const message::DateTime t = bench::DateTimeOf(a.time);
        r.SetTime(t);
        r.SetDateText(message::FormatDate(t, false));
        text.assign(1000 + random() % 1000, 'x');
        int32_t n = 0;
        db.AddArticle(&r, &text, nullptr, true, &n);
        if (random() % 10 == 0)
            db.Delete(n);
    }
    db.CommitAll();
    db.Close();
    return true;
}

// The group "bench<count>", made on first use; answers its base name.
std::u16string Group(int count) {
    static std::map<int, std::u16string> made;
    auto it = made.find(count);
    if (it != made.end())
        return it->second;
    DeviceRoot();
    const std::u16string name = u"bench" + platform::Utf8ToUtf16(std::to_string(count));
    FillGroup(name, bench::MakeArticles(count, 20));
    made[count] = name;
    return name;
}

// Storing a whole group into a fresh database, as a synchronization of that many articles does
// (the articles made beforehand; the files removed afterwards).
void BM_Store(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    DeviceRoot();
    const std::vector<bench::Article> articles = bench::MakeArticles(count, 20);
    const std::u16string name = u"store" + platform::Utf8ToUtf16(std::to_string(count));
    for (auto _ : state) {
        if (!FillGroup(name, articles)) {
            state.SkipWithError("store failed");
            return;
        }
        state.PauseTiming();
        for (const char* ext : {".eco", ".ttl", ".bdy", ".xtl", ".ytl", ".ids"})
            fs::remove(HostFile(platform::Utf16ToUtf8(name) + ext));
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// The tree's walk: depth first, children in time order, at most 50 levels.
int64_t WalkLevel(GroupDatabase& db) {
    int64_t visited = 0;
    while (db.NextInLevel()) {
        ++visited;
        const std::string id = db.MessageId();
        if (db.PushLevel()) {
            db.BeginChildren(id);
            visited += WalkLevel(db);
            db.PopLevel();
        }
    }
    return visited;
}

double ThreadCpuMs() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void BM_OpenAndWalk(benchmark::State& state) {
    const std::u16string group = Group(static_cast<int>(state.range(0)));
    int64_t visited = 0;
    double open = 0, starts = 0, walk = 0;
    for (auto _ : state) {
        GroupDatabase db;
        const double t0 = ThreadCpuMs();
        if (!db.Open(group)) {
            state.SkipWithError("open failed");
            return;
        }
        const double t1 = ThreadCpuMs();
        db.BeginChildren("");
        const double t2 = ThreadCpuMs();
        visited = WalkLevel(db);
        const double t3 = ThreadCpuMs();
        db.Close();
        open += t1 - t0;
        starts += t2 - t1;
        walk += t3 - t2;
    }
    // CPU milliseconds per iteration of the three phases.
    state.counters["open_cpu_ms"] = open / static_cast<double>(state.iterations());
    state.counters["starts_cpu_ms"] = starts / static_cast<double>(state.iterations());
    state.counters["walk_cpu_ms"] = walk / static_cast<double>(state.iterations());
    state.counters["articles_visited"] = static_cast<double>(visited);
    state.SetItemsProcessed(state.iterations() * visited);
}
BENCHMARK(BM_OpenAndWalk)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Writes over a buffer larger than the processor's caches, so that what a step reads next
// comes from memory, as it does for the first look at a group.
void EvictProcessorCaches() {
    static std::vector<uint8_t> sweep(256u << 20);
    static uint8_t round = 0;
    std::fill(sweep.begin(), sweep.end(), ++round);
    benchmark::DoNotOptimize(sweep.data());
}

// Counting with a stale cache (the article list is read): range(1) 0 repeats the count of the
// same group (its list stays in the processor's caches when it fits), 2 starts every count with
// cold caches, as counting the groups of the list one after the other does. 1: the cached
// counts are valid.
void BM_Count(benchmark::State& state) {
    const std::u16string group = Group(static_cast<int>(state.range(0)));
    const bool cached = state.range(1) == 1;
    const bool cold = state.range(1) == 2;
    const std::string ttl = HostFile(platform::Utf16ToUtf8(group) + ".ttl");
    groupdb::GroupCounts counts;
    int step = 0;
    for (auto _ : state) {
        if (!cached) {
            state.PauseTiming();
            // Another settled last-write time: the cached counts no longer apply.
            fs::last_write_time(ttl, fs::file_time_type::clock::now() - std::chrono::hours(1) -
                                         std::chrono::seconds(++step));
            if (cold)
                EvictProcessorCaches();
            state.ResumeTiming();
        }
        if (!GroupDatabase::Counts(group, &counts)) {
            state.SkipWithError("count failed");
            return;
        }
    }
    state.counters["total"] = counts.total;
}
BENCHMARK(BM_Count)
    ->Args({5000, 0})
    ->Args({10000, 0})
    ->Args({50000, 0})
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Args({10000, 2})
    ->Args({50000, 2})
    ->Args({100000, 2})
    ->Args({1000000, 2})
    ->Args({5000, 1})
    ->Args({50000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

int64_t PackedBytes(const std::string& base) {
    int64_t bytes = 0;
    for (const char* ext : kPackedExts)
        bytes += static_cast<int64_t>(fs::file_size(HostFile(base + ext)));
    return bytes;
}

// Pack of a group whose tenth is deleted, from a fresh copy each time.
void BM_Pack(benchmark::State& state) {
    const std::u16string group = Group(static_cast<int>(state.range(0)));
    const std::string base = platform::Utf16ToUtf8(group);
    const std::u16string work = u"packwork";
    const int64_t bytes = PackedBytes(base);
    for (auto _ : state) {
        state.PauseTiming();
        for (const char* ext : {".eco", ".ttl", ".bdy", ".xtl", ".ytl", ".ids"})
            fs::copy_file(HostFile(base + ext), HostFile("packwork" + std::string(ext)),
                          fs::copy_options::overwrite_existing);
        GroupDatabase db;
        if (!db.Open(work)) {
            state.SkipWithError("open failed");
            return;
        }
        state.ResumeTiming();
        if (!db.Pack(groupdb::PackOptions())) {
            state.SkipWithError("pack failed");
            return;
        }
        state.PauseTiming();
        db.Close();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_Pack)
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->UseRealTime()
    ->ReportAggregatesOnly(true);

// The physical limit: copying the same four files the way pack writes them (synced, renamed).
void BM_CopyPackedFiles(benchmark::State& state) {
    const std::u16string group = Group(static_cast<int>(state.range(0)));
    const std::string base = platform::Utf16ToUtf8(group);
    const int64_t bytes = PackedBytes(base);
    for (auto _ : state) {
        for (const char* ext : kPackedExts)
            platform::durable::Copy(HostFile(base + ext), HostFile("copywork" + std::string(ext)));
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_CopyPackedFiles)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->UseRealTime()
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK(BM_Store)
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->Iterations(1)
    ->UseRealTime()
    ->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
