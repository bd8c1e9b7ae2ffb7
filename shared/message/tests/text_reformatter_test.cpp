/*
 * Checks how TextReformatter joins the lines of an article into paragraphs and wraps them again.
 * Without a control the width is a number of characters; with a TextMeasurer it is the pixel width
 * of that control, for which the classes here supply fixed character widths. Hand-written cases
 * fix the paragraph, quoting and wrapping rules. RefReformatter then carries out the same rules in
 * the plainest way, and random articles must give identical output from both. The last tests cover
 * code pages where a character takes more than one byte.
 */
#include "shared/message/text_reformatter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "shared/message/codepages.h"
#include "shared/message/line_splitter.h"

namespace message {
namespace {

// Known widths: "i", "l", "." 3 pixels, "W", "M" 10, other ASCII 6, anything else 7.
class FixedMeasurer : public TextMeasurer {
  public:
    FixedMeasurer(int clientWidth, int mainViewWidth = 0)
        : client_(clientWidth), mainView_(mainViewWidth) {}
    int ClientWidth() const override { return client_; }
    int MainViewClientWidth() const override { return mainView_; }
    int TextWidth(std::u16string_view text) const override {
        int width = 0;
        for (const char16_t c : text) {
            // Adding up single characters means a longer text is never narrower than its own
            // start, so the fitting part of a line has one clear end.
            width += Width(c);
        }
        ++calls_;
        return width;
    }
    static int Width(char16_t c) {
        if (c == u'i' || c == u'l' || c == u'.') {
            return 3;
        }
        if (c == u'W' || c == u'M') {
            return 10;
        }
        return c < 128 ? 6 : 7;
    }
    mutable long calls_ = 0;

  private:
    int client_;
    int mainView_;
};

// Same widths for every character, for comparing with character mode.
class UniformMeasurer : public TextMeasurer {
  public:
    UniformMeasurer(int clientWidth, int charWidth) : client_(clientWidth), char_(charWidth) {}
    int ClientWidth() const override { return client_; }
    int TextWidth(std::u16string_view text) const override {
        return static_cast<int>(text.size()) * char_;
    }

  private:
    int client_;
    int char_;
};

// Character mode: a null control, and 1252 so that one byte is one character. The result is copied
// into a string while the temporary reformatter still exists.
std::string Chars(std::string_view text, int width, std::string_view quote = "") {
    return std::string(TextReformatter(nullptr, 1252, text, width, quote).Result());
}

// ---- The steps as designed, cutting by stepping back from the end of each candidate line ---

bool RefIsBreak(char c) {
    return std::string_view(" ,./~\\;:!?*+-=_|").find(c) != std::string_view::npos;
}

// Reference for the random comparisons. Run collects lines into one open paragraph and WriteOut
// wraps and closes it; a rule that ends a paragraph is simply a call to WriteOut. The output
// accumulates in out_, so an object serves for one Run.
class RefReformatter {
  public:
    RefReformatter(const TextMeasurer* control, int width, std::string quote)
        : control_(control), width_(width), quote_(std::move(quote)) {
        if (control_ != nullptr) {
            // A control of 8 pixels or less counts as not laid out, and the main view's width is
            // used instead. The limit is 8 pixels below the client width: 208 gives 200. It can
            // drop to zero or below, and then even an empty line is too long.
            const int client = control_->ClientWidth() > 8 ? control_->ClientWidth()
                                                           : control_->MainViewClientWidth();
            limit_ = client - 8;
        }
    }

    std::string Run(const std::string& text) {
        LineSplitter splitter;
        splitter.Split(text, true);
        // Length of the line before, with its quote prefix. It starts at 0 so that the first line
        // does not look like the follower of a short one.
        size_t previous = 0;
        while (splitter.Next()) {
            const std::string line = splitter.Current();
            bool hasPrefix = false;
            std::string prefix;
            std::string rest = line;
            const size_t gt = line.find('>');
            // Only a mark at positions 0 to 11 starts a quote. The text before it, such as
            // initials, becomes part of the prefix.
            if (gt != std::string::npos && gt < 12) {
                hasPrefix = true;
                prefix = line.substr(0, gt);
                size_t i = gt;
                // Collects the quote marks and drops a single space between two of them, so "> >
                // a" and ">>a" both give the prefix ">>". A space not followed by a mark ends the
                // prefix.
                for (;;) {
                    if (i < line.size() && line[i] == '>') {
                        prefix += '>';
                        ++i;
                    } else if (i + 1 < line.size() && line[i] == ' ' && line[i + 1] == '>') {
                        ++i;
                    } else {
                        break;
                    }
                }
                // Bytes from 0x80 up are left alone whether char is signed or not: they are either
                // negative or above 32.
                while (i < line.size() && line[i] >= 1 && line[i] <= 32) {
                    ++i;
                }
                rest = line.substr(i);
            }
            // A line of 1 to 20 characters ends its paragraph. This is known only when the next
            // line arrives, so it is checked before that line is joined.
            if (previous >= 1 && previous <= 20) {
                WriteOut();
            } else if (para_ && text_.size() > 2 &&
                       text_[text_.size() - 1] == text_[text_.size() - 2] &&
                       text_[text_.size() - 2] == text_[text_.size() - 3]) {
                WriteOut();
            }
            // An empty line closes the paragraph and is written bare, without prefix or trailing
            // space, even when it was quoted.
            if (rest.empty()) {
                WriteOut();
                out_ += "\n";
            } else {
                const char c = rest[0];
                // A digit, a list or rule character, or three equal characters at the start begin
                // a new paragraph, which keeps list items on lines of their own.
                if ((c >= '0' && c <= '9') ||
                    (c != 0 &&
                     std::string_view("-=*@#$%^&+|~").find(c) != std::string_view::npos) ||
                    (c != '>' && rest.size() >= 3 && rest[0] == rest[1] && rest[1] == rest[2])) {
                    WriteOut();
                }
                // Lines join only at the same quote level and with the same initials.
                if (para_ && paraHasPrefix_ == hasPrefix && paraPrefix_ == prefix) {
                    text_ += " " + rest;
                } else {
                    // The old paragraph must go out before the new values are stored, because
                    // WriteOut reads these fields and then clears them.
                    WriteOut();
                    para_ = true;
                    paraHasPrefix_ = hasPrefix;
                    paraPrefix_ = prefix;
                    text_ = rest;
                }
            }
            previous = line.size();
        }
        // No line follows to close the last paragraph.
        WriteOut();
        return out_;
    }

  private:
    // The two modes differ at the boundary: a line of exactly width_ characters fits, but one of
    // exactly limit_ pixels does not.
    bool TooLong(const std::string& line) const {
        if (control_ == nullptr) {
            return static_cast<int>(line.size()) > width_;
        }
        return control_->TextWidth(ToWide(line, 1252)) >= limit_;
    }

    // Does nothing when no paragraph is open, so Run can call it from several rules for the same
    // line.
    void WriteOut() {
        if (!para_) {
            return;
        }
        const bool quoting = !quote_.empty() && !(text_.empty() || text_ == " ");
        std::string lead;
        if (paraHasPrefix_) {
            // Quoting an existing quote adds one more mark and ignores the new initials: "> "
            // quoted with "AB>" becomes " >> ".
            lead = " " + paraPrefix_ + (quoting ? ">" : "") + " ";
        } else if (quoting) {
            lead = " " + quote_ + " ";
        }
        std::string rest = text_;
        // A prefixed text has already lost its leading blanks in Run.
        if (!paraHasPrefix_) {
            rest.erase(0, rest.find_first_not_of(' ') == std::string::npos
                              ? rest.size()
                              : rest.find_first_not_of(' '));
        }
        // Each round writes one line. The lead-in is put in front again every time and counts
        // towards the width.
        while (!rest.empty()) {
            const std::string candidate = lead + rest;
            size_t cut = candidate.size();
            // Each step drops the break characters at the end and then the whole word before them.
            // With "alpha,beta,gamma" and width 10, the cut goes from 16 to 11, which is still too
            // long, and then to 6. The line is "alpha," although "alpha,beta" would have fitted,
            // and the tested class must give the same.
            while (TooLong(candidate.substr(0, cut))) {
                size_t c = cut;
                while (c > 0 && RefIsBreak(candidate[c - 1])) {
                    --c;
                }
                while (c > 0 && !RefIsBreak(candidate[c - 1])) {
                    --c;
                }
                // Removes the blanks before the cut, since a single space is added when the line
                // is written.
                while (c > 0 && static_cast<unsigned char>(candidate[c - 1]) <= 32) {
                    --c;
                }
                // No progress is possible only at cut 0. With a limit of zero or below even the
                // empty line is too long, and without this exit the loop would never end.
                if (c == cut) {
                    break;
                }
                cut = c;
            }
            // The steps went back into the lead-in, so no whole word fits and the word itself is
            // cut. At least one character of text is taken, or the outer loop would repeat the
            // same line forever.
            if (cut <= lead.size()) {
                if (control_ != nullptr) {
                    cut = lead.size() + 1;
                    while (cut < candidate.size() && !TooLong(candidate.substr(0, cut + 1))) {
                        ++cut;
                    }
                } else {
                    // In range: getting here means the candidate was longer than width_, and it
                    // has at least one character after the lead-in.
                    cut = std::max(static_cast<size_t>(width_), lead.size() + 1);
                }
            }
            // The space before the line end is not counted in the width.
            out_ += candidate.substr(0, cut) + " \n";
            rest = candidate.substr(cut);
            // The next line must not start with the blank it was cut at. If only blanks remain,
            // the rest becomes empty and the loop ends.
            const size_t keep = rest.find_first_not_of(' ');
            rest.erase(0, keep == std::string::npos ? rest.size() : keep);
        }
        para_ = false;
        paraHasPrefix_ = false;
        paraPrefix_.clear();
        text_.clear();
    }

    const TextMeasurer* control_;
    int width_;
    std::string quote_;
    // Pixels; set and used only with a control, as width_ is used only without one.
    int limit_ = 0;
    std::string out_;
    bool para_ = false;
    bool paraHasPrefix_ = false;
    std::string paraPrefix_;
    // The joined lines of the open paragraph, without their quote prefixes.
    std::string text_;
};

// ---- Behaviour ----------------------------------------------------------------------------

TEST(TextReformatterTest, Paragraphs) {
    struct Case {
        const char* name;
        std::string text;
        int width;
        std::string expected;
    };
    // At 41 and 40 characters both lines are over the 20 that would end a paragraph. Joined they
    // make 82, which still fits in 100, so the cases that join them show no wrapping.
    const std::string l1 = "Intro text that is definitely long enough";
    const std::string l2 = "the second line that is also long enough";
    // A line end at the very end of the text leaves one more empty line, which is why the case
    // with line ends of every kind finishes with two.
    const Case cases[] = {
        {"wrapped lines join", l1 + "\n" + l2, 100, l1 + " " + l2 + " \n"},
        {"line ends of every kind", l1 + "\r\n" + l2 + "\r", 100, l1 + " " + l2 + " \n\n"},
        {"short line ends its paragraph", "short line\n" + l1 + "\n" + l2, 100,
         "short line \n" + l1 + " " + l2 + " \n"},
        {"row of dashes stands alone", l1 + "\n----------\n" + l2, 100,
         l1 + " \n---------- \n" + l2 + " \n"},
        {"long row of dots ends its paragraph", l1 + "\n" + std::string(30, '.') + "\n" + l2, 100,
         l1 + " \n" + std::string(30, '.') + " \n" + l2 + " \n"},
        {"list lines",
         l1 + "\n1. first item that is also long enough\n- second item that is "
              "also long enough\n* third item that is also long enough\n# fourth "
              "item that is also long enough",
         100,
         l1 + " \n1. first item that is also long enough \n- second item that is also long "
              "enough \n* third item that is also long enough \n# fourth item that is also "
              "long enough \n"},
        {"empty line between", l1 + "\n\n" + l2, 100, l1 + " \n\n" + l2 + " \n"},
        {"tabs and runs of spaces", "\t a  b\t\tc   that is long enough to join\nnext", 100,
         "a b c that is long enough to join next \n"},
        {"wrap at words", "The quick brown fox jumps over the lazy dog", 20,
         "The quick brown fox \njumps over the lazy \ndog \n"},
        // A step goes back over break characters and then a whole word.
        {"break characters", "alpha,beta,gamma", 10, "alpha, \nbeta,gamma \n"},
        {"long word cut inside", "abcdefghijklmnopqrstuvwxyz", 10,
         "abcdefghij \nklmnopqrst \nuvwxyz \n"},
        {"width 1", "ab c", 1, "a \nb \nc \n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Chars(c.text, c.width), c.expected) << c.name;
    }
}

TEST(TextReformatterTest, QuotePrefixes) {
    struct Case {
        const char* name;
        std::string text;
        std::string quote;
        std::string expected;
    };
    const std::string a = "alpha beta gamma delta epsilon";
    const std::string b = "zeta eta theta iota kappa lambda";
    // Positions count from 0: in "abcdefghijk>" the mark is at 11. The texts are 30 and 32
    // characters, so they are not taken for short lines, and any two joined fit in 100.
    const Case cases[] = {
        {"spaced and adjacent marks are one level", "> > " + a + "\n>>" + b, "",
         " >> " + a + " " + b + " \n"},
        {"initials belong to the prefix", "AB> " + a + "\nAB>" + b, "",
         " AB> " + a + " " + b + " \n"},
        {"a mark at position 11 is a prefix", "abcdefghijk> " + a, "",
         " abcdefghijk> " + a + " \n"},
        {"a mark at position 12 is not", "abcdefghijkl> " + a, "", "abcdefghijkl> " + a + " \n"},
        {"levels stay apart", "> " + a + "\n>> " + b + "\n" + a, "",
         " > " + a + " \n >> " + b + " \n" + a + " \n"},
        {"quoted empty line", "> " + a + "\n>\n> " + b, "", " > " + a + " \n\n > " + b + " \n"},
        {"quoting plain text", a + "\n" + b, "AB>", " AB> " + a + " " + b + " \n"},
        {"quoting a quote", "> " + a, "AB>", " >> " + a + " \n"},
        {"quoting keeps empty lines plain", a + "\n\n" + b, ">",
         " > " + a + " \n\n > " + b + " \n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Chars(c.text, 100, c.quote), c.expected) << c.name;
    }
}

TEST(TextReformatterTest, LeadInCountsTowardsTheWidth) {
    // The lead-in " > " takes 3 of the 10 characters and leaves 7 for text: 7 + 7 + 7 + 5 = 26.
    EXPECT_EQ(Chars("abcdefghijklmnopqrstuvwxyz", 10, ">"),
              " > abcdefg \n > hijklmn \n > opqrstu \n > vwxyz \n");
    // A lead-in as wide as the line still carries one character of text per line.
    EXPECT_EQ(Chars("abc", 3, "AB>"), " AB> a \n AB> b \n AB> c \n");
}

TEST(TextReformatterTest, NothingToDoLeavesTheInput) {
    const std::string text = "  some\ttext\r\n";
    TextReformatter none(nullptr, 1252, text, 0, ">");
    EXPECT_FALSE(none.Reformatted());
    // Comparing addresses shows that the result is the caller's own text and not a copy, so that
    // text has to outlive the result. The quote is ignored as well.
    EXPECT_EQ(none.Result().data(), text.data());
    EXPECT_EQ(Chars("", 75), "\n");  // one empty line
}

TEST(TextReformatterTest, Width75NeverExceeded) {
    // A fixed seed makes each run use the same texts.
    std::mt19937 rng(3);
    // The word of 90 letters is longer than a line, which forces cuts inside a word.
    const std::vector<std::string> words = {
        "a",   "word", "longerword",         "x,y", "1.", "--", "> ", "\n", "\n\n", "AB>",
        "   ", "\t",   std::string(90, 'w'), "end."};
    for (int round = 0; round < 300; ++round) {
        std::string text;
        for (int i = 0; i < 200; ++i) {
            text += words[rng() % words.size()] + " ";
        }
        for (const char* quote : {"", ">", "AB>"}) {
            const std::string out = Chars(text, 75, quote);
            size_t start = 0;
            for (size_t end = out.find('\n'); end != std::string::npos;
                 start = end + 1, end = out.find('\n', start)) {
                std::string line = out.substr(start, end - start);
                if (!line.empty()) {
                    // A line with text ends in one added space, which is taken off before its
                    // length is checked.
                    ASSERT_EQ(line.back(), ' ');
                    line.pop_back();
                }
                ASSERT_LE(line.size(), 75u) << line;
            }
        }
    }
}

// ---- Control mode -------------------------------------------------------------------------

TEST(TextReformatterTest, ControlWidthWrapsLikeCharacters) {
    // 5 pixels per character, client 208: lines narrower than 200 pixels, so 39 characters.
    const std::string line70 =
        "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusm";
    ASSERT_EQ(line70.size(), 69u);
    const std::string text = line70 + "x\n" + line70 + "y\n" + line70 + "z";
    // 39 characters are 195 pixels and fit below the limit of 200; 40 characters are exactly 200
    // and do not.
    const UniformMeasurer control(208, 5);
    const std::string wrapped(TextReformatter(&control, 1252, text, 0, "").Result());
    EXPECT_EQ(wrapped, Chars(text, 39));
    size_t lines = std::count(wrapped.begin(), wrapped.end(), '\n');
    // Five lines of at most 39 characters hold 195, and the few blanks dropped at the cuts do not
    // make up the difference to 212.
    EXPECT_GE(lines, 6u);  // one paragraph of 212 characters
    EXPECT_EQ(wrapped.find(" \n\n"), std::string::npos);

    // A control not laid out yet (8 pixels or less) takes the main view's width.
    const UniformMeasurer tiny(8, 5);
    class MainView : public UniformMeasurer {
      public:
        MainView() : UniformMeasurer(0, 5) {}
        int MainViewClientWidth() const override { return 208; }
    } mainView;
    EXPECT_EQ(TextReformatter(&mainView, 1252, text, 0, "").Result(), wrapped);
    // No usable width at all: one character per line, never a loop.
    EXPECT_EQ(std::string(TextReformatter(&tiny, 1252, "ab", 0, "").Result()), "a \nb \n");
}

TEST(TextReformatterTest, ControlCutsLongWordsToTheLongestFittingStart) {
    // Limit 92 pixels: "WWWWWWWWW" is 90 and fits; "iiii..." fits 30 characters (90).
    const FixedMeasurer control(100);
    EXPECT_EQ(std::string(TextReformatter(&control, 1252, std::string(20, 'W'), 0, "").Result()),
              "WWWWWWWWW \nWWWWWWWWW \nWW \n");
    EXPECT_EQ(std::string(TextReformatter(&control, 1252, std::string(40, 'i'), 0, "").Result()),
              std::string(30, 'i') + " \n" + std::string(10, 'i') + " \n");
}

// ---- Same results as the step-by-step cut ---------------------------------------------------

std::string RandomArticle(std::mt19937& rng) {
    // Blanks and line ends are listed more than once so that they are drawn more often. The long
    // run of "w" exceeds many of the widths used below.
    static const std::vector<std::string> pieces = {
        "a",    "bb",   "word", "longerword", "W",  "il.", " ",
        " ",    "  ",   ",",    "/",          "-",  "x-y", "1.",
        "...",  "---",  ">",    "> ",         ">>", "AB>", "\n",
        "\n",   "\r\n", "\t",   "\x01",       "#",  "~",   "wwwwwwwwwwwwwwwwwwwwwwwwwwww",
        "\xE9", "!?",   "|",    "_",          "=",  "aaa"};
    std::string text;
    const size_t count = rng() % 120;
    for (size_t i = 0; i < count; ++i) {
        text += pieces[rng() % pieces.size()];
    }
    return text;
}

TEST(TextReformatterTest, MatchesStepByStepInCharacterMode) {
    std::mt19937 rng(17);
    for (int i = 0; i < 6000; ++i) {
        const std::string text = RandomArticle(rng);
        // Widths run from 1 to 40, so some are narrower than the lead-in and reach the cut of one
        // character per line.
        const int width = 1 + static_cast<int>(rng() % 40);
        const std::string quote = std::vector<std::string>{"", ">", "AB>"}[rng() % 3];
        // The message carries the whole input, so a failing round can be turned into a case of its
        // own.
        ASSERT_EQ(Chars(text, width, quote), RefReformatter(nullptr, width, quote).Run(text))
            << "width " << width << " quote '" << quote << "' text '" << text << "'";
    }
}

TEST(TextReformatterTest, MatchesStepByStepInControlMode) {
    std::mt19937 rng(19);
    for (int i = 0; i < 3000; ++i) {
        const std::string text = RandomArticle(rng);
        // Client widths run from 0 to 199. For 8 and below the main view's width of 0 applies, the
        // limit becomes -8, and one character goes on each line.
        const FixedMeasurer control(static_cast<int>(rng() % 200));
        const std::string quote = std::vector<std::string>{"", ">", "AB>"}[rng() % 3];
        ASSERT_EQ(std::string(TextReformatter(&control, 1252, text, 0, quote).Result()),
                  RefReformatter(&control, 0, quote).Run(text))
            << "client " << control.ClientWidth() << " quote '" << quote << "' text '" << text
            << "'";
    }
}

// ---- Multi-byte code pages ----------------------------------------------------------------

// Whether every line of `out` is whole characters: it converts back to the same bytes.
void ExpectWholeCharacters(const std::string& out, uint32_t codePage) {
    size_t start = 0;
    for (size_t end = out.find('\n'); end != std::string::npos;
         start = end + 1, end = out.find('\n', start)) {
        const std::string line = out.substr(start, end - start);
        // A character cut in half would not survive the conversion to wide text and back.
        EXPECT_EQ(FromWide(ToWide(line, codePage), codePage), line) << line;
    }
}

TEST(TextReformatterTest, MultiByteCharactersAreNeverSplit) {
    const std::string e = "\xC3\xA9";  // é in UTF-8
    std::string word;
    for (int i = 0; i < 30; ++i) {
        word += e;
    }
    // The width counts bytes here. 11 falls inside the sixth two-byte character, so the line is
    // cut after five, at 10 bytes.
    const std::string utf8(TextReformatter(nullptr, 65001, word, 11, "").Result());
    ExpectWholeCharacters(utf8, 65001);
    EXPECT_EQ(utf8.substr(0, 12), word.substr(0, 10) + " \n");

    // Shift-JIS: the second byte of 0x95 0x5C reads as a backslash, a break character.
    std::string sjis;
    for (int i = 0; i < 20; ++i) {
        sjis += "\x95\x5C\x82\xA0";
    }
    // Width 7 falls inside the fourth character, so three whole characters, 6 bytes, go on the
    // first line.
    const std::string cut(TextReformatter(nullptr, 932, sjis, 7, "").Result());
    ExpectWholeCharacters(cut, 932);
    EXPECT_EQ(cut.substr(0, 8), sjis.substr(0, 6) + " \n");

    // In a control, measured on the wide text: 7 characters of 7 pixels fit in 50.
    const FixedMeasurer control(58);
    const std::string measured(TextReformatter(&control, 65001, word, 0, "").Result());
    ExpectWholeCharacters(measured, 65001);
    // Seven characters are 49 pixels, below the limit of 50, and take 14 bytes in UTF-8.
    EXPECT_EQ(measured.substr(0, 16), word.substr(0, 14) + " \n");
}

TEST(TextReformatterTest, ControlMeasuresBytesTheCodePageRejects) {
    // In code page 949, 0xA2 0xE8 is an invalid pair that the converter swallows whole before
    // reporting it; measuring such cut lines must stay inside the text.
    const FixedMeasurer control(40);
    const std::string text = "ab \xA2\xE8 \xC3\xA9\xFF cd\xA2\xE8\xA2\xE8\xA2\xE8 ef";
    const std::string out(TextReformatter(&control, 949, text, 0, "").Result());
    // How the rejected bytes are laid out is left open. The checks ask only that the readable
    // start survives and that the output ends in a line end.
    EXPECT_NE(out.find("ab "), std::string::npos);
    EXPECT_EQ(out.back(), '\n');
}

}  // namespace
}  // namespace message
