// Synchronizing one group with bodies from a news server: Query, then Fetch with every article
// getter the reader reads, until the plan is used up. Counts articles per second.
//
// The server comes from the environment (scripts/bench/nntp-fetch.sh sets it up):
//   NNTP_BENCH_KEY    server key, e.g. "127.0.0.1:40119"
//   NNTP_BENCH_GROUP  group to fetch from the oldest article on
//   NNTP_BENCH_COUNT  articles to fetch (the fetch limit; default 10000)
//   PELORIN_DEVICE    device root whose settings the plug-in reads
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "platform/codepage.h"
#include "plugins/usenet/nntp_transport.h"
#include "reader/transport/transport_library.h"
#include "shared/settings/settings_store.h"

namespace {

struct Server {
    std::u16string key;
    std::u16string group;
    int count = 10000;
    bool ok = false;
};

const Server& BenchServer() {
    static const Server server = [] {
        Server s;
        const char* key = getenv("NNTP_BENCH_KEY");
        const char* group = getenv("NNTP_BENCH_GROUP");
        const char* count = getenv("NNTP_BENCH_COUNT");
        if (key == nullptr || group == nullptr)
            return s;
        s.key = platform::Utf8ToUtf16(key);
        s.group = platform::Utf8ToUtf16(group);
        if (count != nullptr && atoi(count) > 0)
            s.count = atoi(count);
        s.ok = true;
        return s;
    }();
    return server;
}

// What the reader reads of every whole article during a synchronization.
template <typename Api>
size_t ReadArticle(const Api& api) {
    size_t bytes = 0;
    auto add = [&bytes](const char* text) {
        if (text != nullptr)
            bytes += std::char_traits<char>::length(text);
    };
    bytes += static_cast<size_t>(api.Incomplete());
    add(api.GetFrom());
    add(api.GetSubject());
    add(api.GetReferences());
    add(api.GetMessageID());
    bytes += static_cast<size_t>(api.GetCodepage());
    benchmark::DoNotOptimize(api.GetTime());
    add(api.GetBuffer());
    add(api.GetHtml());
    bytes += static_cast<size_t>(api.GetList());
    add(api.GetText());
    return bytes;
}

// The plug-in, loaded and driven as the reader's synchronization does.
void BM_PluginFetchWholeArticles(benchmark::State& state) {
    const Server& server = BenchServer();
    if (!server.ok) {
        state.SkipWithError("NNTP_BENCH_KEY / NNTP_BENCH_GROUP not set");
        return;
    }
    {
        settings::SettingsStore store;
        store.Write(settings::kArticlesCountLimit, server.count);
    }
    transport::TransportLibrary plugin(u"TransportUsenet.DLL", 0, PELORIN_BIN_DIR);
    if (!plugin.loaded()) {
        state.SkipWithError(plugin.Error().c_str());
        return;
    }
    const transport::EntryPoints& api = plugin.api();
    int64_t articles = 0;
    for (auto _ : state) {
        if (api.Connect(server.key.c_str()) == 0 || api.Select(server.group.c_str()) == 0) {
            state.SkipWithError("Connect or Select failed");
            return;
        }
        const int32_t planned = api.Query(0);
        size_t bytes = 0;
        int fetched = 0;
        while (api.Fetch(1) != 0) {
            bytes += ReadArticle(api);
            ++fetched;
        }
        benchmark::DoNotOptimize(bytes);
        if (fetched != planned || fetched != server.count || api.GetError()[0] != 0) {
            state.SkipWithError("fetch ended early");
            return;
        }
        articles += fetched;
    }
    state.counters["articles_per_s"] =
        benchmark::Counter(static_cast<double>(articles), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PluginFetchWholeArticles)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The transport object with a given pipeline window (0: one request at a time).
struct TransportApi {
    usenet::NntpTransport* t;
    int32_t Incomplete() const { return t->incomplete() ? 1 : 0; }
    const char* GetFrom() const { return t->article().from().c_str(); }
    const char* GetSubject() const { return t->article().subject().c_str(); }
    const char* GetReferences() const { return t->article().lastReference().c_str(); }
    const char* GetMessageID() const { return t->article().messageId().c_str(); }
    int32_t GetCodepage() const { return static_cast<int32_t>(t->article().codePage()); }
    message::DateTime GetTime() const { return t->article().date(); }
    const char* GetBuffer() const { return t->article().source().c_str(); }
    const char* GetHtml() const { return t->article().html().c_str(); }
    int32_t GetList() const { return t->article().attachmentCount(); }
    const char* GetText() const { return t->article().text().c_str(); }
};

void BM_TransportFetchWindow(benchmark::State& state) {
    const Server& server = BenchServer();
    if (!server.ok) {
        state.SkipWithError("NNTP_BENCH_KEY / NNTP_BENCH_GROUP not set");
        return;
    }
    usenet::TransportOptions options = usenet::ReadTransportOptions(0);
    options.fetchLimit = server.count;
    options.pipelineWindow = static_cast<int>(state.range(0));
    usenet::NntpTransport transport(options);
    const TransportApi api{&transport};
    int64_t articles = 0;
    for (auto _ : state) {
        if (!transport.Connect(server.key) || !transport.Select(server.group)) {
            state.SkipWithError("Connect or Select failed");
            return;
        }
        transport.Query(0);
        size_t bytes = 0;
        int fetched = 0;
        while (transport.Fetch(true)) {
            bytes += ReadArticle(api);
            ++fetched;
        }
        benchmark::DoNotOptimize(bytes);
        if (fetched != server.count) {
            state.SkipWithError("fetch ended early");
            return;
        }
        articles += fetched;
    }
    state.counters["articles_per_s"] =
        benchmark::Counter(static_cast<double>(articles), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TransportFetchWindow)
    ->ArgName("window")
    ->Arg(0)
    ->Arg(4)
    ->Arg(16)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
