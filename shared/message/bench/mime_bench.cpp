// Processing of whole articles as the transports (parse only) and the viewer (full) run it.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <random>
#include <string>

#include "shared/message/mime_article.h"
#include "shared/message/mime_codecs.h"

namespace {

// The fixed seed gives the same bytes on every run, so timings of different builds compare the
// same input.
std::string RandomBytes(size_t size) {
    std::mt19937 rng(42);
    std::string out(size, '\0');
    for (char& c : out) {
        c = static_cast<char>(rng() & 0xFF);
    }
    return out;
}

// Ends after the Content-Type line without the blank line that closes a header, so each caller can
// add further fields and must supply that blank line itself. The encoded words and the folded
// References line give the parser header decoding and unfolding to do.
std::string Header(const char* contentType) {
    return std::string(
               "Path: news.example.org!not-for-mail\r\n"
               "From: =?koi8-r?B?6dfBziDwxdTSz9c=?= <ivan@example.org>\r\n"
               "Newsgroups: fido7.su.general\r\n"
               "Subject: =?koi8-r?B?8NLJ18XU?= and a longer plain tail of the subject\r\n"
               "Date: Tue, 03 Mar 2026 10:15:00 +0300\r\n"
               "Message-ID: <bench.1@example.org>\r\n"
               "References: <a.1@example.org> <a.2@example.org>\r\n"
               "\t<a.3@example.org>\r\n"
               "MIME-Version: 1.0\r\n"
               "Content-Type: ") +
           contentType + "\r\n";
}

// Adds whole pairs of lines until there is enough, then cuts to exactly `size` bytes, so the last
// line may end in the middle.
std::string TextLines(size_t size) {
    std::string out;
    while (out.size() < size) {
        out += "> Quoted line of an earlier article, wrapped at about seventy characters.\r\n";
        out += "An answer line with some words in it, and a bit of punctuation too.\r\n";
    }
    out.resize(size);
    return out;
}

std::string PlainArticle() {
    const std::string head =
        Header("text/plain; charset=koi8-r") + "Content-Transfer-Encoding: 8bit\r\n\r\n";
    // The header's length is taken off, making the whole article exactly 2048 bytes. The header
    // must stay shorter than that, because the unsigned subtraction would wrap.
    return head + TextLines(2048 - head.size());
}

std::string HtmlArticle() {
    std::string html = "<html><body>";
    while (html.size() < 11000) {
        html +=
            "<p>A paragraph of <b>HTML</b> text with a <a href=\"http://example.org/\">link"
            "</a>&nbsp;and an entity &amp; a break<br>here.</p>\r\n";
    }
    html += "</body></html>\r\n";
    // The boundary value itself starts with four dashes; delimiter lines put two more in front,
    // hence the six below, and the last one also ends in "--". Changing the value means changing
    // all of these together.
    return Header("multipart/alternative; boundary=\"----=_NextPart_000_0001\"") +
           "\r\nThis is a multi-part message in MIME format.\r\n\r\n"
           "------=_NextPart_000_0001\r\nContent-Type: text/plain; charset=koi8-r\r\n"
           "Content-Transfer-Encoding: 8bit\r\n\r\n" +
           TextLines(8000) +
           "\r\n------=_NextPart_000_0001\r\nContent-Type: text/html; charset=koi8-r\r\n"
           "Content-Transfer-Encoding: 8bit\r\n\r\n" +
           html + "\r\n------=_NextPart_000_0001--\r\n";
}

// 1,500,000 random bytes become 2,000,000 base64 characters, four for every three bytes, not
// counting line breaks.
std::string AttachmentArticle() {
    return Header("multipart/mixed; boundary=\"=_outer\"") +
           "\r\n--=_outer\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n" + TextLines(1000) +
           "\r\n--=_outer\r\nContent-Type: application/octet-stream; name=\"photos.zip\"\r\n"
           "Content-Transfer-Encoding: base64\r\n"
           "Content-Disposition: attachment; filename=\"photos.zip\"\r\n\r\n" +
           message::EncodeBase64(RandomBytes(1500 * 1000), false) + "\r\n--=_outer--\r\n";
}

// Times ProcessArticle on a ready-made article. Building the article, creating the folder and
// removing it all happen outside the timed loop, and one MimeArticle serves all iterations, so its
// reuse is part of what is measured.
void Process(benchmark::State& state, const std::string& article, bool parseOnly) {
    message::MimeArticle parsed;
    std::string folder;
    if (!parseOnly) {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable string
        // and must end in them.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "mime_bench_XXXXXX").string();
        folder = mkdtemp(pattern.data());
        parsed.SetOutputFolder(folder);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(parsed.ProcessArticle(article, parseOnly).data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * article.size()));
    state.counters["article_bytes"] = static_cast<double>(article.size());
    // The folder name is set only in full mode. Errors from the removal go to `ec` and are
    // ignored, so a failed cleanup does not end the run.
    if (!folder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
}

void BM_Plain2K_ParseOnly(benchmark::State& state) {
    Process(state, PlainArticle(), true);
}
void BM_Multipart20K_ParseOnly(benchmark::State& state) {
    Process(state, HtmlArticle(), true);
}
void BM_Attachment2M_ParseOnly(benchmark::State& state) {
    Process(state, AttachmentArticle(), true);
}
void BM_Multipart20K_Full(benchmark::State& state) {
    Process(state, HtmlArticle(), false);
}
void BM_Attachment2M_Full(benchmark::State& state) {
    Process(state, AttachmentArticle(), false);
}

// The rate counts encoded characters, about 2 MB per pass, not the 1.5 MB that come out.
void BM_DecodeBase64_2M(benchmark::State& state) {
    const std::string encoded = message::EncodeBase64(RandomBytes(1500 * 1000), false);
    for (auto _ : state) {
        benchmark::DoNotOptimize(message::DecodeBase64(encoded).data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * encoded.size()));
}

// No arguments are registered; the input sizes are fixed by the article builders.
BENCHMARK(BM_Plain2K_ParseOnly);
BENCHMARK(BM_Multipart20K_ParseOnly);
BENCHMARK(BM_Attachment2M_ParseOnly);
BENCHMARK(BM_Multipart20K_Full);
BENCHMARK(BM_Attachment2M_Full);
BENCHMARK(BM_DecodeBase64_2M);

}  // namespace

BENCHMARK_MAIN();
