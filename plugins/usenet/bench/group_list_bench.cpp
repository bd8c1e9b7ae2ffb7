// The server's group list as the subscription wizard gets it: 100,000 names listed by a
// scripted server on loopback, read, sorted and stored (connect included), the stored list
// read back, and the list page's filter over the names in memory.
//
// Names look like a big server's: mostly "alt.binaries.<word>.<n>" and other hierarchies, some
// long, some with non-ASCII characters (UTF-8 on the wire), in no particular order.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/tests/temp_device.h"
#include "plugins/usenet/bench/server_group_names.h"
#include "plugins/usenet/group_list_cache.h"
#include "plugins/usenet/nntp_transport.h"
#include "plugins/usenet/tests/scripted_server.h"

namespace {

using usenet::testing::ScriptedServer;

using usenet::bench::Listing;
using usenet::bench::ServerNames;

struct Quiet : usenet::GroupListProgress {
    void SetStatus(std::u16string_view) override {}
    void SetRange(int, int) override {}
    void SetPosition(int position) override { last = position; }
    bool AbortRequested() override { return false; }
    int last = 0;
};

// Connect, LIST, read, sort and store the whole list.
void BM_DownloadGroupList(benchmark::State& state) {
    platform::testing::TempDevice device;
    platform::SetAnsiCodePage(65001);
    const std::string listing = Listing();
    usenet::TransportOptions options = usenet::ReadTransportOptions(0);
    size_t names = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            ScriptedServer server({ScriptedServer::Send("200 ready\r\n"),
                                   ScriptedServer::ReadLine(), ScriptedServer::Send(listing)});
            usenet::NntpTransport transport(options);
            Quiet progress;
            state.ResumeTiming();
            if (!transport.Connect(server.Key())) {
                state.SkipWithError("no connection to the scripted server");
                break;
            }
            const usenet::GroupListResult result =
                usenet::DownloadGroupList(transport, u"news.example.org", progress);
            state.PauseTiming();
            if (!result.ok) {
                state.SkipWithError("the download failed");
                break;
            }
            names = result.names.size();
            transport.Disconnect();
        }
        state.ResumeTiming();
    }
    state.counters["names"] = static_cast<double>(names);
    platform::SetAnsiCodePage(0);
}
BENCHMARK(BM_DownloadGroupList)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The stored list read back for the list page, unfiltered.
void BM_ReadGroupList(benchmark::State& state) {
    platform::testing::TempDevice device;
    const std::string path = platform::HostPath(usenet::GroupListPath(u"news.example.org"));
    std::vector<std::u16string> sorted;
    for (const std::string& name : ServerNames())
        sorted.push_back(platform::Utf8ToUtf16(name));
    usenet::SortGroupNames(&sorted);
    std::string file;
    for (const std::u16string& name : sorted)
        file += platform::Utf16ToUtf8(name) + "\n";
    platform::testing::WriteHostFile(path, file);
    const usenet::GroupFilter all;
    for (auto _ : state) {
        std::vector<std::u16string> names = usenet::ReadGroupList(u"news.example.org", all);
        benchmark::DoNotOptimize(names.data());
        if (names.size() != sorted.size())
            state.SkipWithError("names lost");
    }
}
BENCHMARK(BM_ReadGroupList)->Unit(benchmark::kMillisecond)->UseRealTime();

// One keystroke in the filter field: every name in memory through the filter.
void BM_FilterGroupNames(benchmark::State& state) {
    static const std::vector<std::u16string> names = [] {
        std::vector<std::u16string> out;
        for (const std::string& name : ServerNames())
            out.push_back(platform::Utf8ToUtf16(name));
        return out;
    }();
    const char16_t* filters[] = {u"Linux", u"alt.bin*.an?me.*7", u"*m\u00DCsik*"};
    const usenet::GroupFilter filter(filters[state.range(0)]);
    size_t passed = 0;
    for (auto _ : state) {
        passed = 0;
        for (const std::u16string& name : names)
            passed += filter.Passes(name) ? 1 : 0;
        benchmark::DoNotOptimize(passed);
    }
    state.counters["passed"] = static_cast<double>(passed);
}
BENCHMARK(BM_FilterGroupNames)
    ->ArgName("filter")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
