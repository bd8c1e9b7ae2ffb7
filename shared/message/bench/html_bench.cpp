// HTML helpers on large bodies: a 1 MB article with 50,000 tags and entities, and hostile
// bodies made to defeat searches that restart or rescan (unclosed references and tags).
#include <benchmark/benchmark.h>

#include <string>

#include "shared/message/html_text.h"

namespace {

// About `bytes` of HTML with more than 50,000 tags and entities per megabyte.
std::string MixedHtml(size_t bytes) {
    static const char* const kPieces[] = {"<p>",
                                          "<br>",
                                          "&amp;",
                                          "&lt;",
                                          "<b>",
                                          "</b>",
                                          "&nbsp;",
                                          "&#65;",
                                          "<p class=x>",
                                          "&amp;amp;",
                                          "<img src=\"http://ex.com/a.gif\">",
                                          "<td background=\"http://ex.com/b.gif\">",
                                          "&quot;",
                                          "<BR />",
                                          "&#x42;"};
    const size_t kCount = sizeof(kPieces) / sizeof(kPieces[0]);
    std::string html;
    html.reserve(bytes + 64);
    size_t i = 0;
    while (html.size() < bytes) {
        html += kPieces[i % kCount];
        html += " some text\n";
        ++i;
    }
    return html;
}

std::string Repeat(const std::string& piece, size_t bytes) {
    std::string s;
    s.reserve(bytes + piece.size());
    while (s.size() < bytes) {
        s += piece;
    }
    return s;
}

// Tags ("<") and entities ("&") in a text.
double Markup(const std::string& html) {
    size_t n = 0;
    for (const char c : html) {
        n += (c == '<' || c == '&') ? 1 : 0;
    }
    return static_cast<double>(n);
}

void BM_HtmlToText_Mixed(benchmark::State& state) {
    const std::string html = MixedHtml(static_cast<size_t>(state.range(0)));
    state.counters["markup"] = Markup(html);
    for (auto _ : state) {
        benchmark::DoNotOptimize(message::HtmlToText(html));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(html.size()));
}
BENCHMARK(BM_HtmlToText_Mixed)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_HtmlToText_Hostile(benchmark::State& state) {
    // Every "&#" lacks its ";", every "<" its ">", then one of each at the very end.
    const std::string html = Repeat("&#1<p <", static_cast<size_t>(state.range(0))) + ";>";
    for (auto _ : state) {
        benchmark::DoNotOptimize(message::HtmlToText(html));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(html.size()));
}
BENCHMARK(BM_HtmlToText_Hostile)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_BlockOnlineImages_Mixed(benchmark::State& state) {
    const std::string html = MixedHtml(static_cast<size_t>(state.range(0)));
    state.counters["markup"] = Markup(html);
    for (auto _ : state) {
        std::string copy = html;
        message::BlockOnlineImages(&copy);
        benchmark::DoNotOptimize(copy);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(html.size()));
}
BENCHMARK(BM_BlockOnlineImages_Mixed)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_BlockOnlineImages_Hostile(benchmark::State& state) {
    // Many "<img" sharing one far ">", URLs everywhere, "background" without a value.
    const std::string html =
        Repeat("<img http:/ background = x ", static_cast<size_t>(state.range(0))) + ">";
    for (auto _ : state) {
        std::string copy = html;
        message::BlockOnlineImages(&copy);
        benchmark::DoNotOptimize(copy);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(html.size()));
}
BENCHMARK(BM_BlockOnlineImages_Hostile)
    ->Arg(256 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);

void BM_ReplaceAll_Cascade(benchmark::State& state) {
    // "&amp;amp;amp;..." chains and long runs of spaces: each replacement makes a new match.
    const std::string text =
        Repeat("&amp;amp;amp;amp; x" + std::string(40, ' '), static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(message::ReplaceAll(text, "&amp;", "&"));
        benchmark::DoNotOptimize(message::ReplaceAll(text, "  ", " "));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()) * 2);
}
BENCHMARK(BM_ReplaceAll_Cascade)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_ReplaceAll_Reference(benchmark::State& state) {
    // A reference to an embedded part, 50,000 times, pointed at the saved file.
    const std::string html =
        Repeat("<img src=\"cid:part1.0123@example\">text ", static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(message::ReplaceAll(html, "cid:part1.0123@example", "pic.gif"));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(html.size()));
}
BENCHMARK(BM_ReplaceAll_Reference)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_ReplaceAll_LongPattern(benchmark::State& state) {
    // A pattern of 1000 "a" and a "b" over a megabyte of "a": a naive search compares
    // about 1000 bytes at every position.
    const std::string pattern = std::string(1000, 'a') + "b";
    const std::string text(static_cast<size_t>(state.range(0)), 'a');
    for (auto _ : state) {
        benchmark::DoNotOptimize(message::ReplaceAll(text, pattern, ""));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ReplaceAll_LongPattern)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
