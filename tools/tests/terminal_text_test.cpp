// What the companion prints of outside text: controls and broken UTF-8 as visible escapes, every
// other character as it is.
#include "tools/commands/terminal_text.h"

#include <gtest/gtest.h>

namespace companion {
namespace {

TEST(ForTerminal, ShowsControlsAndBrokenUtf8AsEscapes) {
    struct Case {
        std::string_view text;
        std::string_view line;   // TextShape::kLine
        std::string_view lines;  // TextShape::kLines
    };
    using namespace std::string_view_literals;
    const Case cases[] = {
        {"plain ASCII, \\x1b as typed", "plain ASCII, \\x1b as typed",
         "plain ASCII, \\x1b as typed"},
        {"Привет, 日本, 😀", "Привет, 日本, 😀", "Привет, 日本, 😀"},
        {"\x1b]0;title\x07", "\\x1b]0;title\\x07", "\\x1b]0;title\\x07"},
        {"\x1b]52;c;ZXZpbA==\x1b\\", "\\x1b]52;c;ZXZpbA==\\x1b\\", "\\x1b]52;c;ZXZpbA==\\x1b\\"},
        {"\x1b[2J", "\\x1b[2J", "\\x1b[2J"},
        {"abc\b\b\bxyz", "abc\\x08\\x08\\x08xyz", "abc\\x08\\x08\\x08xyz"},
        {"one\r\ntwo\n", "one\\x0d\\x0atwo\\x0a", "one\\x0d\ntwo\n"},
        {"a\tb", "a\\x09b", "a\tb"},
        {"nul\0end"sv, "nul\\x00end", "nul\\x00end"},
        {"\x1f\x7f", "\\x1f\\x7f", "\\x1f\\x7f"},
        // C1 in UTF-8: U+0080, U+009B (CSI), U+009D (OSC), U+009F; U+00A0 is no control.
        {"\xc2\x80\xc2\x9b"
         "2J\xc2\x9d\xc2\x9f\xc2\xa0",
         "\\x80\\x9b2J\\x9d\\x9f\xc2\xa0", "\\x80\\x9b2J\\x9d\\x9f\xc2\xa0"},
        // Broken UTF-8 around a control: each stray byte is escaped, the control is still seen.
        {"\xc2\x1b[2J", "\\xc2\\x1b[2J", "\\xc2\\x1b[2J"},
        {"\xe2\x82\x07", "\\xe2\\x82\\x07", "\\xe2\\x82\\x07"},
        {"\x9b"
         "2J",
         "\\x9b2J", "\\x9b2J"},
        {"\xc0\x9b\xc1\x9b", "\\xc0\\x9b\\xc1\\x9b", "\\xc0\\x9b\\xc1\\x9b"},  // overlong CSI
        {"\xe0\x82\x9b", "\\xe0\\x82\\x9b", "\\xe0\\x82\\x9b"},                // overlong CSI
        {"\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"},                // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "\\xf4\\x90\\x80\\x80"},  // above U+10FFFF
        {"\xff\xfe", "\\xff\\xfe", "\\xff\\xfe"},
        {"end\xd0", "end\\xd0", "end\\xd0"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ForTerminal(c.text), c.line) << c.line;
        EXPECT_EQ(ForTerminal(c.text, TextShape::kLines), c.lines) << c.lines;
    }
}

}  // namespace
}  // namespace companion
