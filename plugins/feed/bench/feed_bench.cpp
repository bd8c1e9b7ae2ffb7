// Parsing and walking feeds: throughput of the whole path the reader takes through a feed
// (parse, select, Query, then Fetch with every article getter), and the walk alone at two
// sizes to show that it stays linear in the number of items.
#include <benchmark/benchmark.h>

#include <string>

#include "plugins/feed/feed_articles.h"
#include "plugins/feed/feed_document.h"
#include "plugins/feed/tests/feed_test_util.h"

namespace {

// About 1 KB per item: 5,000 items make a 5 MB feed.
constexpr size_t kDescriptionBytes = 640;

// What the reader reads of every article during a synchronization with bodies.
size_t ReadArticle(feed::FeedArticles* articles) {
    size_t bytes = 0;
    auto add = [&bytes](const char* text) {
        if (text != nullptr)
            bytes += std::char_traits<char>::length(text);
    };
    add(articles->GetFrom());
    add(articles->GetSubject());
    add(articles->GetReferences());
    add(articles->GetMessageID());
    bytes += articles->codePage();
    benchmark::DoNotOptimize(articles->GetTime());
    add(articles->GetBuffer());
    add(articles->GetHtml());
    add(articles->GetText());
    return bytes;
}

size_t WalkAll(feed::FeedArticles* articles) {
    size_t bytes = 0;
    const int32_t count = articles->Query();
    while (articles->Fetch())
        bytes += ReadArticle(articles);
    return bytes + static_cast<size_t>(count);
}

void BM_ParseAndWalk(benchmark::State& state) {
    const int items = static_cast<int>(state.range(0));
    const std::string feed = feed::test::MakeFeed(items, kDescriptionBytes);
    for (auto _ : state) {
        feed::FeedArticles articles(65001);
        feed::ParseStatus status;
        articles.SetDocument(feed::FeedDocument::Parse(feed, 65001, &status));
        if (status != feed::ParseStatus::kOk || !articles.Select()) {
            state.SkipWithError("feed not read");
            return;
        }
        benchmark::DoNotOptimize(WalkAll(&articles));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(feed.size()));
    state.SetItemsProcessed(state.iterations() * items);
    state.counters["feed_MB"] = static_cast<double>(feed.size()) / 1e6;
}
BENCHMARK(BM_ParseAndWalk)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_ParseOnly(benchmark::State& state) {
    const int items = static_cast<int>(state.range(0));
    const std::string feed = feed::test::MakeFeed(items, kDescriptionBytes);
    for (auto _ : state) {
        feed::ParseStatus status;
        benchmark::DoNotOptimize(feed::FeedDocument::Parse(feed, 65001, &status));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(feed.size()));
    state.SetItemsProcessed(state.iterations() * items);
}
BENCHMARK(BM_ParseOnly)->Arg(5000)->Unit(benchmark::kMillisecond);

// The walk of a parsed feed: items per second must not fall as the feed grows.
void BM_Walk(benchmark::State& state) {
    const int items = static_cast<int>(state.range(0));
    feed::FeedArticles articles(65001);
    feed::ParseStatus status;
    articles.SetDocument(
        feed::FeedDocument::Parse(feed::test::MakeFeed(items, kDescriptionBytes), 65001, &status));
    if (status != feed::ParseStatus::kOk || !articles.Select()) {
        state.SkipWithError("feed not read");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(WalkAll(&articles));
    state.SetItemsProcessed(state.iterations() * items);
}
BENCHMARK(BM_Walk)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
