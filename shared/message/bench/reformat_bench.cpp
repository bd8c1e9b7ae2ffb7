// The reformatter on a megabyte of text: ordinary quoted articles, one paragraph without a line
// break, and one word without a break character, in character and control mode.
#include <benchmark/benchmark.h>

#include <string>

#include "shared/message/text_reformatter.h"

namespace {

// Every character 6 pixels wide; a control of 240 pixels (40 characters per line).
class FixedWidthControl : public message::TextMeasurer {
  public:
    // Forty characters of 6 pixels take 240 of these, leaving 8 pixels over.
    int ClientWidth() const override { return 248; }
    // Costs the same for any length, so the timings show the reformatter's own work rather than
    // that of measuring a font. It still counts UTF-16 units, not bytes.
    int TextWidth(std::u16string_view text) const override {
        return static_cast<int>(text.size()) * 6;
    }
};

// Cycles through nested quotes, an empty quoted line, list items, a blank line and a signature
// separator, so that many kinds of line occur at every input size. It stops only after a whole
// line, so the text always ends in a line break.
std::string Article(size_t bytes) {
    static const char* const kLines[] = {
        "> > Somebody wrote a line of seventy characters or so, as newsreaders do\n",
        "> > and continued it on the next line with a few more words in it.\n",
        ">\n",
        "> An answer that quotes it, again hard-wrapped at a comfortable width\n",
        "> for the desktop screens of the time, with a list below:\n",
        "> 1. first point\n",
        "> - second point\n",
        "\n",
        "And the new text of this article, which goes on for a while and then\n",
        "stops at the end of a sentence. Then a signature follows.\n",
        "-- \n",
        "Signature line\n",
    };
    std::string text;
    text.reserve(bytes + 128);
    for (size_t i = 0; text.size() < bytes; ++i) {
        text += kLines[i % (sizeof(kLines) / sizeof(kLines[0]))];
    }
    return text;
}

// Spaces, a comma, a slash and a hyphen offer places to break, but there is no line feed at all,
// so the whole input is a single line.
std::string OneParagraph(size_t bytes) {
    std::string text;
    text.reserve(bytes + 16);
    while (text.size() < bytes) {
        text += "word, another/word and-more ";
    }
    return text;
}

enum Input { kArticle, kParagraph, kWord };

std::string Make(Input input, size_t bytes) {
    switch (input) {
        case kArticle:
            return Article(bytes);
        case kParagraph:
            return OneParagraph(bytes);
        case kWord:
            return std::string(bytes, 'w');
    }
    // Reached only for a value outside the enum, as each enumerator returns above.
    return {};
}

// Passes no measurer, so the width is given in characters. The reformatter is built inside the
// loop, which charges each pass with the full work, whether the constructor or Result does it.
void Characters(benchmark::State& state, Input input) {
    const std::string text = Make(input, static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        message::TextReformatter reformatter(nullptr, 1252, text, message::kDefaultOutWidth, ">");
        benchmark::DoNotOptimize(reformatter.Result().data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// Passes a measurer and a width of 0. The control is handed over by address, so it is declared
// outside the loop and outlives each reformatter.
void Control(benchmark::State& state, Input input) {
    const std::string text = Make(input, static_cast<size_t>(state.range(0)));
    const FixedWidthControl control;
    for (auto _ : state) {
        message::TextReformatter reformatter(&control, 1252, text, 0, "");
        benchmark::DoNotOptimize(reformatter.Result().data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// The two sizes are 262,144 and 1,048,576 bytes. Four times the input should take about four times
// as long if the work is linear; about sixteen times would point to quadratic work.
BENCHMARK_CAPTURE(Characters, article, kArticle)
    ->Arg(256 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Characters, one_paragraph, kParagraph)
    ->Arg(256 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Characters, one_word, kWord)
    ->Arg(256 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Control, article, kArticle)
    ->Arg(256 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Control, one_paragraph, kParagraph)
    ->Arg(256 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);
// With no place to break, this input shows what searching for a break costs when measuring goes
// through the control.
BENCHMARK_CAPTURE(Control, one_word, kWord)
    ->Arg(256 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
