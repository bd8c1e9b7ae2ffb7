#include "shared/message/line_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace message {
namespace {

// Entries of a split as raw spans, or normalised copies.
std::vector<std::string> Entries(std::string_view text, bool noUnfold, bool raw) {
    LineSplitter splitter;
    const int count = splitter.Split(text, noUnfold);
    std::vector<std::string> out;
    while (splitter.Next(raw)) {
        if (raw) {
            EXPECT_EQ(splitter.Current(),
                      std::string(splitter.CurrentStart(), splitter.CurrentLength()));
        }
        out.push_back(splitter.Current());
    }
    EXPECT_EQ(static_cast<int>(out.size()), count);
    return out;
}

using Lines = std::vector<std::string>;

TEST(LineSplitterTest, BreaksAndFolding) {
    struct Case {
        const char* text;
        bool noUnfold;
        Lines raw;
    };
    const Case cases[] = {
        // CR LF and LF CR are single breaks; CR CR and LF LF are two.
        {"a\r\nb\n\rc\rd\ne", false, {"a", "b", "c", "d", "e"}},
        {"a\r\rb", false, {"a", "", "b"}},
        {"a\n\nb", false, {"a", "", "b"}},
        // A trailing break leaves an empty last entry; empty text is one empty entry.
        {"a\n", false, {"a", ""}},
        {"", false, {""}},
        // Folding joins continuation lines, keeping the inner breaks in the span.
        {"Subject: one\r\n\ttwo\r\nTo: x", false, {"Subject: one\r\n\ttwo", "To: x"}},
        // Folding stops at the empty line: the third line stays separate.
        {"a\n\n b", false, {"a", "", " b"}},
        // A folded last line without a final break covers both physical lines.
        {"a: 1\nb: 2\n 3", false, {"a: 1", "b: 2\n 3"}},
        // With no-unfold every physical line is separate.
        {"a\n b\n\tc", true, {"a", " b", "\tc"}},
        // A line made of a break only cannot fold (its length is 0).
        {"\n x", false, {"", " x"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Entries(c.text, c.noUnfold, true), c.raw) << c.text;
    }
}

TEST(LineSplitterTest, NormalisedCopies) {
    EXPECT_EQ(Entries("Subject: long\r\n\tsubject  line \t\r\nX:  y", false, false),
              (Lines{"Subject: long subject line", "X: y"}));
    EXPECT_EQ(NormalizeLine("  lead\tand trail \x01\x02 "), "lead and trail");
    // Bytes above 127 are text, not trailing junk.
    EXPECT_EQ(NormalizeLine("\xc1\xc2 "), "\xc1\xc2");
    EXPECT_EQ(NormalizeLine(" \t\r\n"), "");
}

TEST(LineSplitterTest, NextStopsOnLastEntryAndSplitResets) {
    LineSplitter splitter;
    EXPECT_EQ(splitter.Split("one\ntwo", true), 2);
    EXPECT_EQ(splitter.CurrentIndex(), -1);
    EXPECT_TRUE(splitter.Next());
    EXPECT_TRUE(splitter.Next());
    EXPECT_FALSE(splitter.Next());
    EXPECT_EQ(splitter.CurrentIndex(), 1);
    EXPECT_EQ(splitter.Current(), "two");
    EXPECT_EQ(splitter.Split("x", false), 1);
    EXPECT_EQ(splitter.CurrentIndex(), -1);
    EXPECT_TRUE(splitter.Next());
    EXPECT_EQ(splitter.Current(), "x");
    EXPECT_EQ(splitter.CurrentLength(), 1u);
}

TEST(LineSplitterTest, EntriesNeverExceedBreaksPlusTwo) {
    const std::string texts[] = {std::string(1000, '\n'), std::string(1000, '\r'),
                                 "\r\n\n\r\r\r\n\n", std::string(1 << 20, 'x')};
    for (const std::string& text : texts) {
        size_t breaks = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r' || text[i] == '\n') {
                ++breaks;
                if (i + 1 < text.size() && text[i + 1] != text[i] &&
                    (text[i + 1] == '\r' || text[i + 1] == '\n')) {
                    ++i;
                }
            }
        }
        LineSplitter splitter;
        EXPECT_LE(static_cast<size_t>(splitter.Split(text, false)), breaks + 2);
    }
}

}  // namespace
}  // namespace message
