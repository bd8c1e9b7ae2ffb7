/*
 * Checks replacement in text, conversion of HTML to plain text, blocking of online images, and the
 * folder that an article's page and attachments are written to. The text functions are tested
 * twice: against tables of worked cases, and on seeded random input against slow reference
 * versions, the Ref functions, whose results must be identical. The folder tests share a fixture
 * that makes a temporary root for each test and deletes it afterwards. They follow one order of
 * calls: Prepare, then SaveAttachment per attachment, then Finish, after which the files on disk
 * are read back. Code page and device root are set outside the fixture object, so the tests that
 * change them also reset them.
 */
#include "shared/message/html_output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/device.h"

namespace message {
namespace {

namespace fs = std::filesystem;

// ---- Straightforward versions of the text helpers, step by step as designed -----------------

std::string RefTrim(std::string s) {
    // Spaces alone count here; tabs and line breaks at the ends stay. A text of nothing but spaces
    // gives "", which also keeps the substr below from being called with npos.
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) {
        return "";
    }
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Restarts the search from the beginning after every replacement; nullopt past `maxSteps`.
std::optional<std::string> RefReplaceAll(std::string s, const std::string& pattern,
                                         const std::string& replacement, size_t maxSteps = 100000) {
    // The trim runs once, before any replacement and even for an empty pattern. Outer spaces that
    // a replacement creates therefore survive this call and go at the next one.
    s = RefTrim(s);
    if (pattern.empty()) {
        return s;
    }
    // When the replacement holds the pattern, a restart would find the pattern inside the text
    // just inserted and go on for ever. The search resumes after the insertion instead, so "aaa"
    // with "a" -> "aa" gives "aaaaaa", one replacement for each original "a".
    if (replacement.find(pattern) != std::string::npos) {
        size_t pos = s.find(pattern);
        while (pos != std::string::npos) {
            s.replace(pos, pattern.size(), replacement);
            pos = s.find(pattern, pos + replacement.size());
        }
        return s;
    }
    // Some pairs grow without end although the replacement does not hold the pattern, such as "ab"
    // -> "bbaa". The counter turns those into nullopt, so callers can tell them from a finished
    // result.
    size_t steps = 0;
    // Searching from the start again lets a replacement form a new match with its neighbours:
    // "&amp;amp;" becomes "&amp;" and then "&".
    for (size_t pos = s.find(pattern); pos != std::string::npos; pos = s.find(pattern)) {
        s.replace(pos, pattern.size(), replacement);
        if (++steps > maxSteps) {
            return std::nullopt;
        }
    }
    return s;
}

// Dereferences the result unchecked, so it is meant for pairs and texts that finish within the
// default 100000 steps. The fixed pairs in RefHtmlToText do on the short random texts: each step
// shortens the text or uses up one character of the pattern.
std::string Ref(const std::string& s, const std::string& pattern, const std::string& replacement) {
    return *RefReplaceAll(s, pattern, replacement);
}

// Takes the text between "&#" and ";" and returns its low byte, 0 to 255, or -1 when it is not a
// number. A leading x or X selects hexadecimal, and "x" with no digits after it is not a number.
int RefNumber(const std::string& digits) {
    const bool hex = digits[0] == 'x' || digits[0] == 'X';
    const std::string body = hex ? digits.substr(1) : digits;
    if (body.empty()) {
        return -1;
    }
    unsigned value = 0;
    for (const char c : body) {
        const bool ok = hex ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                            : std::isdigit(static_cast<unsigned char>(c)) != 0;
        if (!ok) {
            return -1;
        }
        const unsigned d = std::isdigit(static_cast<unsigned char>(c))
                               ? static_cast<unsigned>(c - '0')
                               : static_cast<unsigned>(std::tolower(c) - 'a' + 10);
        // Reducing modulo 256 at every digit gives the same low byte as reducing at the end, and
        // the value cannot overflow however many digits follow. For "321" it runs 3, 32, 321 % 256
        // = 65, which is "A".
        value = (value * (hex ? 16 : 10) + d) % 256;
    }
    return static_cast<int>(value);
}

// The order of the steps decides the result. Line breaks of the source become spaces first, so
// that those made from <br> and <p> survive. Tags go before entities are decoded, so "&lt;tag&gt;"
// ends as the visible text "<tag>". "&lt;" comes before "&amp;", so "&amp;lt;" ends as "&lt;" and
// is not decoded a second time. Numeric references come last, after spaces are collapsed.
std::string RefHtmlToText(const std::string& html) {
    std::string s = RefTrim(html);
    s = Ref(s, "\n", " ");
    s = Ref(s, "\r", " ");
    s = Ref(s, "<BR>", "\n");
    s = Ref(s, "<br>", "\n");
    s = Ref(s, "<BR />", "\n");
    s = Ref(s, "<br />", "\n");
    s = Ref(s, "<p>", "\n\n");
    s = Ref(s, "<P>", "\n\n");
    // A paragraph tag with attributes has no fixed text to replace, so it is cut from "<p " to the
    // next ">". This must precede the general tag removal, which would drop it without leaving the
    // two line breaks.
    for (const char* start : {"<p ", "<P "}) {
        for (;;) {
            const size_t p = s.find(start);
            const size_t q = p == std::string::npos ? p : s.find('>', p);
            if (q == std::string::npos) {
                break;
            }
            s.replace(p, q - p + 1, "\n\n");
        }
    }
    // Removes from the first "<" to the next ">", including a further "<" in between. If the first
    // "<" has no ">" after it, no later one has either, so stopping there misses nothing:
    // "a<b>c<d" gives "ac<d".
    for (;;) {
        const size_t p = s.find('<');
        const size_t q = p == std::string::npos ? p : s.find('>', p);
        if (q == std::string::npos) {
            break;
        }
        s.erase(p, q - p + 1);
    }
    s = RefTrim(s);
    s = Ref(s, "&lt;", "<");
    s = Ref(s, "&gt;", ">");
    s = Ref(s, "&nbsp;", " ");
    s = Ref(s, "&copy;", "(c)");
    s = Ref(s, "&laquo;", "\"");
    s = Ref(s, "&raquo;", "\"");
    s = Ref(s, "&quot;", "\"");
    s = Ref(s, "&nbsp;", " ");
    s = Ref(s, "&amp;", "&");
    s = Ref(s, "&apos;", "'");
    // Tabs must become spaces before runs are collapsed, or a tab next to a space would leave two
    // spaces behind.
    s = Ref(s, "\t", " ");
    s = Ref(s, "  ", " ");
    size_t pos = 0;
    for (;;) {
        const size_t p = s.find("&#", pos);
        // Starting at p + 3 demands at least one character between "&#" and ";". In "&#;1;" the
        // first ";" is thus part of the number text, which reads ";1", is no number, and becomes
        // "&".
        const size_t q = p == std::string::npos ? p : s.find(';', p + 3);
        if (q == std::string::npos) {
            break;
        }
        // q - p - 2 is the length of the number text. Past 255 characters the "&#" stays as it is
        // and the search moves beyond it, since looking from the same place again would loop for
        // ever.
        if (q - p - 2 > 255) {
            pos = p + 2;
            continue;
        }
        const int value = RefNumber(s.substr(p + 2, q - p - 2));
        const std::string by = value < 0 ? "&" : std::string(1, value == 0 ? '?' : char(value));
        s.replace(p, q - p + 1, by);
        // Continues after the single character just written, so a decoded "&" does not start
        // another reference: "&#38;#65;" gives "&#65;", not "A".
        pos = p + 1;
    }
    return s;
}

// Edits the HTML and a lower-cased copy at the same positions. After removing an attribute the
// search starts again from the beginning, and the <img> tags are looked at once more.
std::string RefBlockOnlineImages(std::string s) {
    std::string lower = s;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // Both strings get the same edit, which keeps their lengths and positions equal. Searches in
    // the lower-cased copy therefore ignore case, while the returned text keeps its original case.
    auto edit = [&](size_t at, size_t length, const std::string& by) {
        s.replace(at, length, by);
        lower.replace(at, length, by);
    };
    // npos is the largest size_t, so min yields the nearer URL even when one of the two schemes is
    // absent, and a URL at or beyond the end of the tag counts as none.
    auto urlAt = [&](size_t from, size_t end) {
        size_t a = lower.find("http://", from);
        size_t b = lower.find("https://", from);
        const size_t first = std::min(a, b);
        return first < end ? first : std::string::npos;
    };
    auto images = [&]() {
        for (size_t pos = 0;;) {
            const size_t tag = lower.find("<img", pos);
            size_t close = tag == std::string::npos ? tag : lower.find('>', tag);
            if (close == std::string::npos) {
                break;
            }
            // Goes through every online URL of the tag. The next search starts one past url, just
            // behind the "#" that was written there.
            for (size_t url = urlAt(tag, close); url != std::string::npos;
                 url = urlAt(url + 1, close)) {
                size_t end = url;
                while (end < close &&
                       std::string("\t\n\r \"'<>").find(lower[end]) == std::string::npos) {
                    ++end;
                }
                edit(url, end - url, "#");
                // The URL shrinks to one character, so the ">" moves left by the URL's length less
                // one. Without this the scan would run past the tag and replace URLs in the text
                // after it.
                close -= end - url - 1;
            }
            pos = close;
        }
    };
    // Removes the first online background attribute; false when there is none.
    const std::string blanks = " \t\r\n";
    auto removeOneBackground = [&]() {
        for (size_t pos = 0;;) {
            const size_t word = lower.find("background", pos);
            if (word == std::string::npos) {
                return false;
            }
            // 10 is the length of "background". Blanks are skipped on both sides of the "=", and
            // the "=" itself may be missing; a URL straight after the word still counts.
            size_t k = word + 10;
            while (k < lower.size() && blanks.find(lower[k]) != std::string::npos) {
                ++k;
            }
            if (k < lower.size() && lower[k] == '=') {
                ++k;
                while (k < lower.size() && blanks.find(lower[k]) != std::string::npos) {
                    ++k;
                }
            }
            // Steps over one opening quote. v is at most the length of the text, so the compare
            // calls below cannot throw for a position out of range.
            const size_t v =
                (k < lower.size() && (lower[k] == '"' || lower[k] == '\'')) ? k + 1 : k;
            if (lower.compare(v, 7, "http://") != 0 && lower.compare(v, 8, "https://") != 0) {
                pos = word + 10;
                continue;
            }
            size_t end = v;
            while (end < lower.size() && (blanks + "<>").find(lower[end]) == std::string::npos) {
                ++end;
            }
            if (end < lower.size() && blanks.find(lower[end]) != std::string::npos) {
                ++end;
            }
            edit(word, end - word, "");
            return true;
        }
    };
    images();
    bool removed = false;
    // Each call searches from the beginning, because a removal can join the text on both sides
    // into a new attribute, as "backgr" and "ound=" do. Every removal shortens the text, so the
    // loop ends.
    while (removeOneBackground()) {
        removed = true;
    }
    // A removal can also complete an image tag, as when "<im" and "g src=" meet, and the first
    // pass over the images could not have seen that tag.
    if (removed) {
        images();
    }
    return s;
}

// Joins count pieces drawn with equal chance. The bounds of the distribution are inclusive, so
// pieces must not be empty: size() - 1 would wrap round to the largest size_t.
std::string RandomText(std::mt19937& rng, const std::vector<std::string>& pieces, size_t count) {
    std::string s;
    std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
    for (size_t i = 0; i < count; ++i) {
        s += pieces[pick(rng)];
    }
    return s;
}

// ---- ReplaceAll ---------------------------------------------------------------------------

TEST(ReplaceAllTest, Cases) {
    struct Case {
        std::string text, pattern, replacement, expected;
    };
    const Case cases[] = {
        {"  a b  ", "x", "y", "a b"},        // trimmed even without a match
        {"&amp;amp;", "&amp;", "&", "&"},    // repeats from the start
        {"&amp;lt;", "&amp;", "&", "&lt;"},  // earlier patterns are not looked at again
        {"a      b", "  ", " ", "a b"},      // runs collapse
        {"aabb", "ab", "", ""},              // removal joins new occurrences
        {"xaaay", "aa", "a", "xay"},         //
        {"aaa", "a", "aa", "aaaaaa"},        // replacement holds the pattern: once each
        {"abab", "ab", "xab", "xabxab"},     //
        {"aaaa", "aa", "aab", "aabaab"},     // non-overlapping, left to right
        {"text", "", "zz", "text"},          // empty pattern
        {" \t x \t ", "x", "y", "\t y \t"},  // only spaces are trimmed
        {"cid:a cid:ab", "cid:a", "pic.gif", "pic.gif pic.gifb"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReplaceAll(c.text, c.pattern, c.replacement), c.expected)
            << c.text << " / " << c.pattern << " / " << c.replacement;
    }
}

// The fixed seed repeats the same inputs from run to run. Patterns have one to four letters and no
// space, and texts have 2, 10, 18 or 26 characters drawn from the same few letters, so matches are
// frequent.
TEST(ReplaceAllTest, MatchesRestartingFromTheBeginning) {
    std::mt19937 rng(7);
    const std::vector<std::string> alphabet = {"a", "b", "c", " "};
    int compared = 0;
    for (int i = 0; i < 20000; ++i) {
        std::uniform_int_distribution<size_t> len(0, 3);
        const std::string pattern = RandomText(rng, {"a", "b", "c"}, 1 + len(rng));
        const std::string replacement = RandomText(rng, alphabet, len(rng) + (i % 3 == 0 ? 2 : 0));
        const std::string text = RandomText(rng, alphabet, len(rng) * 8 + 2);
        const std::optional<std::string> expected = RefReplaceAll(text, pattern, replacement, 2000);
        if (!expected) {
            continue;  // a cascade without end; see below
        }
        ++compared;
        ASSERT_EQ(ReplaceAll(text, pattern, replacement), *expected)
            << "text '" << text << "' pattern '" << pattern << "' replacement '" << replacement
            << "'";
    }
    // Pairs that pass 2000 steps are skipped above. This bound keeps the test from passing with
    // hardly anything compared.
    EXPECT_GT(compared, 19000);
}

TEST(ReplaceAllTest, CascadeWithoutEndStops) {
    // "ab" -> "bbaa" makes a new "ab" with every step: replaced step by step this never ends.
    const std::string text = "xaab" + std::string(1000, 'b');
    // The step by step version has no final result to compare with, so just two things are asked:
    // the output stays under 64 MiB, and the "x" in front, which is no part of the pattern, is
    // still there.
    const std::string out = ReplaceAll(text, "ab", "bbaa");
    EXPECT_LT(out.size(), size_t{64} << 20);
    EXPECT_EQ(out.substr(0, 1), "x");
}

// ---- HtmlToText ---------------------------------------------------------------------------

TEST(HtmlToTextTest, Cases) {
    struct Case {
        std::string html, expected;
    };
    const Case cases[] = {
        {"one<br>two<p>three", "one\ntwo\n\nthree"},
        {"a<BR>b<br />c<BR />d", "a\nb\nc\nd"},
        {"a<br/>b<Br>c", "abc"},  // other spellings are just removed
        {"<p class=\"x\">a<P ALIGN=left>b", "\n\na\n\nb"},
        {"<b>bold</b> and <i>it</i>", "bold and it"},
        {"a\r\n  b\tc", "a b c"},
        {"&amp;amp; &amp;lt;", "& &lt;"},
        {"&lt;tag&gt; &quot;q&quot; &laquo;r&raquo; &copy; &apos;s&apos;",
         "<tag> \"q\" \"r\" (c) 's'"},
        {"&nbsp;&nbsp;x&nbsp;&nbsp;&nbsp;y", "x y"},
        {"&#65;&#x42;&#X43;&#0068;", "ABCD"},
        {"&#321;&#x141;", "AA"},                          // low eight bits
        {"&#99999999999999999999999999999999;", "\xFF"},  // 10^32 - 1
        {"&#233;", "\xE9"},                               // one byte in the article's code page
        {"&#foo; &#12a; &#x; &#xZ1;", "& & & &"},
        {"a &# b", "a &# b"},  // no ";" at all
        {"&#;x", "&#;x"},      // at least one character before the ";"
        {"&#;1;", "&"},        // so here the text is ";1"
        {"&#0;&#256;", "??"},  // never a zero byte
        {"a<p b", "a<p b"},    // "<p " and "<" without ">"
        {"a<b>c<d", "ac<d"},
        {"  <p>  ", "\n\n"},  // only spaces are trimmed
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HtmlToText(c.html), c.expected) << c.html;
    }
}

TEST(HtmlToTextTest, HugeReferenceNumbersKeepTheirLowByte) {
    // 10^41 is a multiple of 256, so 10^41 + 65 has the low byte 65.
    EXPECT_EQ(HtmlToText("&#1" + std::string(39, '0') + "65;"), "A");
    // The last two hexadecimal digits are the low byte, and 0x41 is 65, "A". With the "x" the
    // number text has 203 characters, inside the limit of 255.
    EXPECT_EQ(HtmlToText("&#x" + std::string(200, 'F') + "41;"), "A");
}

// Pins the length limit from both sides. In the first text 302 characters stand between "&#" and
// ";", so it comes back unchanged; the second has exactly 255 and is still decoded.
TEST(HtmlToTextTest, ReferenceTooLongIsLeftAlone) {
    // A ";" farther than 255 characters away does not make a reference of the text between.
    const std::string far = "x &#65" + std::string(300, '0') + "; y";
    EXPECT_EQ(HtmlToText(far), far);
    const std::string near = "&#" + std::string(253, '0') + "65;";  // 255 characters
    EXPECT_EQ(HtmlToText(near), "A");
}

// The pieces include halves such as "amp;", "lt;", "&#" and "65", so that entities and references
// also arise where pieces meet or where an earlier step has removed something. Texts run from 1 to
// 40 pieces.
TEST(HtmlToTextTest, MatchesStepByStep) {
    std::mt19937 rng(11);
    const std::vector<std::string> pieces = {
        "a",    "b",      " ",    "  ",   "\n",     "\r",      "\t",     "<",      ">",
        "<br>", "<BR />", "<p>",  "<p ",  "<P ",    "<P>",     "&",      "&amp;",  "amp;",
        "&lt;", "lt;",    "&#",   "65",   "x4",     ";",       "&nbsp;", "&copy;", "&quot;",
        "&gt;", "<b>",    "</b>", "&#0;", "&apos;", "&laquo;", "nbsp;",  "#",      "x"};
    for (int i = 0; i < 20000; ++i) {
        const std::string html = RandomText(rng, pieces, 1 + i % 40);
        ASSERT_EQ(HtmlToText(html), RefHtmlToText(html)) << html;
    }
}

TEST(HtmlToTextTest, HostileInputEnds) {
    // Unclosed references and tags in bulk: the text comes through unchanged.
    std::string refs;
    for (int i = 0; i < 100000; ++i) {
        refs += "&#1";
    }
    EXPECT_EQ(HtmlToText(refs), refs);
    std::string tags(200000, '<');
    EXPECT_EQ(HtmlToText(tags), tags);
    // Each "&" that is produced is followed by another "&" or by the end, so no new entity forms
    // and exactly one "&" per entity remains.
    std::string entities;
    for (int i = 0; i < 50000; ++i) {
        entities += "&amp;";
    }
    EXPECT_EQ(HtmlToText(entities), std::string(50000, '&'));
}

// ---- BlockOnlineImages --------------------------------------------------------------------

std::string Blocked(std::string html) {
    // BlockOnlineImages edits in place through the pointer. The parameter is a copy, so the
    // caller's text is still intact for the failure message.
    BlockOnlineImages(&html);
    return html;
}

TEST(BlockOnlineImagesTest, Cases) {
    struct Case {
        std::string html, expected;
    };
    const Case cases[] = {
        {"<img src=\"http://ex.com/a.gif\">", "<img src=\"#\">"},
        {"<IMG SRC=HTTP://EX.COM/A.GIF>", "<IMG SRC=#>"},
        {"<img src='http://ex.com/a b.gif' alt=x>", "<img src='# b.gif' alt=x>"},
        {"<img src=\"https://ex.com/a.gif\">", "<img src=\"#\">"},
        // every online URL in the tag, not only the first
        {"<img alt=\"http://a\" src=\"http://b/c.png\">", "<img alt=\"#\" src=\"#\">"},
        {"<img src=\"cid:part1\"> <img src=\"pic.gif\">",
         "<img src=\"cid:part1\"> <img src=\"pic.gif\">"},
        {"<img src=\"http://a/b.gif\"", "<img src=\"http://a/b.gif\""},  // no ">"
        {"http://x.org <img src=y> http://z", "http://x.org <img src=y> http://z"},
        {"<body background=\"http://ex.com/bg.gif\">", "<body >"},
        {"<td BACKGROUND = http://ex.com/bg.gif width=3>", "<td width=3>"},
        {"<td background='https://ex.com/bg.gif'>", "<td >"},
        {"<td background=\"bg.gif\"><td background=\"cid:x\">",
         "<td background=\"bg.gif\"><td background=\"cid:x\">"},
        {"<body background=\"http://a\"\n>", "<body >"},
        {"background", "background"},
        // Removing an attribute never leaves a new one, or a new image tag, behind.
        {"<td backgr"
         "background=http://x "
         "ound=http://y>",
         "<td >"},
        {"<td background="
         "background=http://x "
         "\"http://y\">",
         "<td >"},
        {"<td background=ht"
         "background=http://x "
         "tp://y>",
         "<td >"},
        {"<im"
         "background=http://q "
         "g src=\"http://x\">",
         "<img src=\"#\">"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Blocked(c.html), c.expected) << c.html;
    }
}

// Tags, attribute names and URL schemes are also supplied in fragments, so that removing a
// background attribute can join them into something that must be blocked in turn.
TEST(BlockOnlineImagesTest, MatchesStepByStep) {
    std::mt19937 rng(5);
    const std::vector<std::string> pieces = {
        "<img",       "<IMG ", " src=", "\"",   "'",      "http://", "HTTPS://", "https://",
        "a",          "/",     ">",     "<",    " ",      "\t",      "\n",       "background",
        "BackGround", "=",     " = ",   "cid:", "http:/", "htt",     "p://",     "<body ",
        "backgr",     "ound",  "<im",   "g ",   "tp://",  "s://"};
    for (int i = 0; i < 20000; ++i) {
        const std::string html = RandomText(rng, pieces, 1 + i % 30);
        ASSERT_EQ(Blocked(html), RefBlockOnlineImages(html)) << html;
    }
}

// ---- Output folder ------------------------------------------------------------------------

class OutputFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The expected names depend on this code page: byte E9 is "é" in 1252 and appears as C3 A9
        // in the UTF-8 file name on the host.
        platform::SetAnsiCodePage(1252);
        // mkdtemp overwrites the six X characters with the chosen name, so this has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/html_output_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        // The output folder is deliberately not created here; the tests leave that to Prepare.
        folder_ = root_ + "/out";
    }
    void TearDown() override {
        // With an error_code, remove_all reports a failure instead of throwing, so the code page
        // is reset in either case.
        std::error_code ec;
        fs::remove_all(root_, ec);
        platform::SetAnsiCodePage(0);
    }

    // Reads in binary, so zero bytes and line ends compare exactly. A file that cannot be opened
    // also gives "", so an expected empty result does not prove that the file exists.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void Write(const std::string& path, const std::string& data) {
        std::ofstream(path, std::ios::binary) << data;
    }
    // Lists one level, subfolders included. A set is used because a directory is listed in no
    // fixed order.
    std::set<std::string> Names(const std::string& dir) const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }
    // Every file under the temporary root, outside the output folder.
    std::set<std::string> FilesOutside() const {
        std::set<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(root_)) {
            const std::string p = entry.path().string();
            // rfind at position 0 can match nowhere but at the start, so this is a prefix test; it
            // leaves out the output folder itself and everything below it.
            if (p.rfind(folder_, 0) != 0) {
                files.insert(p);
            }
        }
        return files;
    }

    // Temporary directory of one test, deleted with all its contents in TearDown.
    std::string root_;
    // The "out" folder below root_, stored without a trailing slash, so tests add "/" before a
    // file name.
    std::string folder_;
};

// Undoes percent escapes in a single pass, so "%2541" gives "%41" and not "A". An escape needs two
// characters after the "%"; stoi throws if they do not start with a hexadecimal digit.
std::string PercentDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// The hrefs of the file links in attach.htm.
std::vector<std::string> FileLinks(const std::string& page) {
    std::vector<std::string> links;
    const std::string mark = "<a href=\"file://";
    for (size_t p = page.find(mark); p != std::string::npos; p = page.find(mark, p + 1)) {
        const size_t start = p + 9;
        links.push_back(page.substr(start, page.find('"', start) - start));
    }
    return links;
}

TEST_F(OutputFolderTest, TwoAttachmentsGiveTheFixturePage) {
    OutputFolder out(folder_ + "/");
    EXPECT_EQ(out.path(), folder_);
    ASSERT_TRUE(out.Prepare());
    ASSERT_TRUE(out.SaveAttachment("12345", "photo.jpg", 1));
    ASSERT_TRUE(out.SaveAttachment("hello, world", "R&D notes#1.txt", 2));
    // The explicit length keeps the zero byte inside the string: 6 characters of "<html>", two odd
    // bytes, the zero and "tail" make 13. The page must reach the disk byte for byte.
    const std::string html("<html>\x01\xE9\0tail", 13);
    ASSERT_TRUE(out.Finish(3, &html));  // the count also covers attachments not saved

    // The module's fixtures live in shared/message/testdata, beside the tests folder.
    const fs::path fixture =
        (fs::path(PELORIN_TESTDATA_DIR) / ".." / ".." / "testdata" / "html" / "attach_two.htm")
            .lexically_normal();
    std::string expected = Read(fixture.string());
    // Read gives "" for a missing file, so this stops the test with a clear cause when the fixture
    // is not found.
    ASSERT_FALSE(expected.empty());
    // The folder is put into the expected page as plain text. That equals the real link only if no
    // character of the path needs a percent escape or an entity. It also rules out "@", so the
    // loop below ends.
    ASSERT_EQ(folder_.find_first_not_of(
                  "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/_-."),
              std::string::npos);
    for (size_t p; (p = expected.find("@FOLDER_URL@")) != std::string::npos;) {
        expected.replace(p, 12, "file://" + folder_);
    }
    EXPECT_EQ(Read(folder_ + "/attach.htm"), expected);
    EXPECT_EQ(Read(folder_ + "/index.htm"), html);
    EXPECT_EQ(Read(folder_ + "/R&D notes#1.txt"), "hello, world");
}

TEST_F(OutputFolderTest, CidReferenceResolvesBesideTheIndexPage) {
    // The MIME walk points "cid:" references at the saved name; the page and the picture
    // then lie side by side.
    OutputFolder out(folder_);
    ASSERT_TRUE(out.Prepare());
    const std::string name = "..\\images\\logo.gif";
    ASSERT_TRUE(out.SaveAttachment("GIF89a", name, 1));
    // The reference is replaced by the name that AttachmentFileName gives for the same name and
    // number as in SaveAttachment; both must agree for the picture to be found. ReplaceAll also
    // trims the space at the end, so the expected page has none.
    const std::string html = ReplaceAll("<img src=\"cid:logo@example\"> text ", "cid:logo@example",
                                        AttachmentFileName(name, 1));
    ASSERT_TRUE(out.Finish(1, &html));
    const std::string page = Read(folder_ + "/index.htm");
    EXPECT_EQ(page, "<img src=\"logo.gif\"> text");
    EXPECT_EQ(Read((fs::path(folder_ + "/index.htm").parent_path() / "logo.gif").string()),
              "GIF89a");
}

TEST_F(OutputFolderTest, PrepareEmptiesTheFolderOfThePreviousArticle) {
    OutputFolder out(folder_);
    ASSERT_TRUE(out.Prepare());
    ASSERT_TRUE(out.SaveAttachment("one", "first.bin", 1));
    const std::string html = "<p>first</p>";
    ASSERT_TRUE(out.Finish(1, &html));
    fs::create_directory(folder_ + "/sub");
    Write(folder_ + "/sub/kept.txt", "kept");
    // The link points at the parent of the folder. Emptying the folder has to remove the link
    // itself; following it would delete the whole temporary root.
    fs::create_symlink(root_, folder_ + "/link-to-root");

    ASSERT_TRUE(out.Prepare());
    // With no page given, index.htm must be absent afterwards, which also shows that the first
    // article's page is gone. The subfolder and its file stay.
    ASSERT_TRUE(out.Finish(0, nullptr));
    EXPECT_EQ(Names(folder_), (std::set<std::string>{"attach.htm", "sub"}));
    EXPECT_EQ(Read(folder_ + "/sub/kept.txt"), "kept");
    EXPECT_TRUE(fs::exists(root_));
    const std::string page = Read(folder_ + "/attach.htm");
    EXPECT_EQ(page.find("first.bin"), std::string::npos);
    EXPECT_NE(page.find("Total files: 0"), std::string::npos);
}

TEST_F(OutputFolderTest, HostileNamesStayInsideTheFolder) {
    struct Case {
        std::string name;
        std::string saved;  // host file name, UTF-8
    };
    const std::string longStem(300, 'n');
    // Part of a path before a slash, backslash or drive colon is dropped. If nothing usable is
    // left, the name is "attachment" plus the number passed in, so the expected digits follow the
    // position in this table. Names of the two pages get a "_" in front, whatever their case. The
    // long name is cut to 251 + 4 = 255 bytes, the usual limit for a file name, with its extension
    // kept.
    const Case cases[] = {
        {"..\\..\\x.exe", "x.exe"},
        {"/etc/passwd", "passwd"},
        {"a/../../b.txt", "b.txt"},
        {"C:boot.ini", "boot.ini"},
        {"dir\\", "attachment5"},
        {"", "attachment6"},
        {".", "attachment7"},
        {"..", "attachment8"},
        {"...", "..."},
        {"attach.htm", "_attach.htm"},
        {"INDEX.HTM", "_INDEX.HTM"},
        {std::string("a\nb\x01\x7F", 5) + std::string(1, '\0') + "c", "a_b___c"},
        {"q<u>o\"t|e?s*", "q_u_o_t_e_s_"},
        {"caf\xE9.txt", "caf\xC3\xA9.txt"},
        {longStem + ".txt", std::string(251, 'n') + ".txt"},
    };
    OutputFolder out(folder_);
    ASSERT_TRUE(out.Prepare());
    // Taken before the first save, so that a file created or lost elsewhere under the root shows
    // up as a difference at the end.
    const std::set<std::string> outsideBefore = FilesOutside();
    int number = 0;
    std::set<std::string> expectedNames = {"attach.htm"};
    for (const Case& c : cases) {
        ++number;
        const std::string bytes = "content " + std::to_string(number);
        ASSERT_TRUE(out.SaveAttachment(bytes, c.name, number)) << c.name;
        EXPECT_EQ(Read(folder_ + "/" + c.saved), bytes) << c.name;
        expectedNames.insert(c.saved);
    }
    ASSERT_TRUE(out.Finish(number, nullptr));
    EXPECT_EQ(Names(folder_), expectedNames);
    EXPECT_EQ(FilesOutside(), outsideBefore);
    // The pages were not replaced by attachments.
    EXPECT_EQ(Read(folder_ + "/attach.htm").rfind("<html>", 0), 0u);
    EXPECT_FALSE(fs::exists(folder_ + "/index.htm"));
    EXPECT_EQ(AttachmentFileName("..\\caf\xE9.txt", 1), "caf\xE9.txt");  // ANSI, for references
}

TEST_F(OutputFolderTest, LinksReachTheSavedFiles) {
    OutputFolder out(folder_);
    ASSERT_TRUE(out.Prepare());
    // Each name holds something that a link must escape. If the "%" of "%41" were left as it is,
    // decoding would turn it into "A" and the file would not be found; "&amp;" is literal text
    // here and must not be taken for an entity.
    const std::vector<std::string> names = {"plain.txt", "with space.txt", "hash#and?q%41.txt",
                                            "caf\xE9.txt", "a&amp;b.txt"};
    for (size_t i = 0; i < names.size(); ++i) {
        ASSERT_TRUE(out.SaveAttachment("file " + std::to_string(i), names[i], int(i) + 1));
    }
    ASSERT_TRUE(out.Finish(int(names.size()), nullptr));
    const std::string page = Read(folder_ + "/attach.htm");
    const std::vector<std::string> links = FileLinks(page);
    ASSERT_EQ(links.size(), names.size());
    for (size_t i = 0; i < links.size(); ++i) {
        // A file URL with nothing but unreserved characters, "/" and percent escapes.
        ASSERT_EQ(links[i].rfind("file:///", 0), 0u) << links[i];
        EXPECT_EQ(links[i].find_first_of(" #?\"<>&'"), std::string::npos) << links[i];
        const std::string path = PercentDecode(links[i].substr(7));
        EXPECT_EQ(Read(path), "file " + std::to_string(i)) << links[i];
    }
    // Names are shown in the ANSI code page; "&" is written as an entity.
    EXPECT_NE(page.find(">caf\xE9.txt</a>"), std::string::npos);
    EXPECT_NE(page.find("#save_as_a&amp;amp;b.txt\""), std::string::npos);
    EXPECT_NE(page.find(">hash#and_q%41.txt</a>"), std::string::npos);
}

TEST_F(OutputFolderTest, NeverWritesThroughALink) {
    OutputFolder out(folder_);
    ASSERT_TRUE(out.Prepare());
    const std::string victim = root_ + "/victim.txt";
    Write(victim, "precious");
    // The links are planted after Prepare, which would have removed them. One stands where an
    // attachment goes and the other where Finish writes the page, so both ways of writing are
    // covered.
    fs::create_symlink(victim, folder_ + "/evil.txt");
    fs::create_symlink(victim, folder_ + "/index.htm");
    ASSERT_TRUE(out.SaveAttachment("attachment", "evil.txt", 1));
    const std::string html = "page";
    ASSERT_TRUE(out.Finish(1, &html));
    EXPECT_EQ(Read(victim), "precious");
    EXPECT_FALSE(fs::is_symlink(folder_ + "/evil.txt"));
    EXPECT_EQ(Read(folder_ + "/evil.txt"), "attachment");
    EXPECT_EQ(Read(folder_ + "/index.htm"), "page");
}

TEST_F(OutputFolderTest, UnwritableAttachmentAddsNoRow) {
    OutputFolder out(folder_);
    ASSERT_TRUE(out.Prepare());
    // A directory already holds the name, so the file cannot be created. SaveAttachment must
    // report that, and the page must not list a file that is not there.
    fs::create_directory(folder_ + "/taken");
    EXPECT_FALSE(out.SaveAttachment("bytes", "taken", 1));
    // An attachment of no bytes is a success, unlike the one above, and gets a row with size 0.
    ASSERT_TRUE(out.SaveAttachment("", "empty.txt", 2));
    ASSERT_TRUE(out.Finish(2, nullptr));
    const std::string page = Read(folder_ + "/attach.htm");
    EXPECT_EQ(page.find("taken"), std::string::npos);
    EXPECT_NE(page.find("bgcolor=\"#C0FFFF\" width=\"20%\"><font size=\"2\">&nbsp;0&nbsp;"),
              std::string::npos);
    EXPECT_EQ(page.find("#D0D0D0"), std::string::npos);
}

TEST_F(OutputFolderTest, MissingFolderCannotBePrepared) {
    // A regular file stands where the parent directory would have to be, so the folder cannot be
    // created. Saving afterwards must return false as well.
    Write(root_ + "/file", "x");
    OutputFolder out(root_ + "/file/out");
    EXPECT_FALSE(out.Prepare());
    EXPECT_FALSE(out.SaveAttachment("x", "a.txt", 1));
}

TEST_F(OutputFolderTest, DefaultIsTheTempFolderOfTheDevice) {
    // Both paths are worked out under this root, so it has to be set before either is asked for.
    // The comparison is an EXPECT, which lets the test go on to the reset below even when it
    // fails; otherwise later tests would use a directory that TearDown has deleted.
    platform::SetDeviceRoot(root_);
    EXPECT_EQ(OutputFolder::Default().path(), platform::HostPath(u"\\Temp\\ZarventoPelorin"));
    platform::SetDeviceRoot("");
}

}  // namespace
}  // namespace message
