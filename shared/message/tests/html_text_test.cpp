#include "shared/message/html_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace message {
namespace {

// ---- Straightforward versions of the text helpers, step by step as designed -----------------

std::string RefTrim(std::string s) {
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) {
        return "";
    }
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Restarts the search from the beginning after every replacement; nullopt past `maxSteps`.
std::optional<std::string> RefReplaceAll(std::string s, const std::string& pattern,
                                         const std::string& replacement, size_t maxSteps = 100000) {
    s = RefTrim(s);
    if (pattern.empty()) {
        return s;
    }
    if (replacement.find(pattern) != std::string::npos) {
        size_t pos = s.find(pattern);
        while (pos != std::string::npos) {
            s.replace(pos, pattern.size(), replacement);
            pos = s.find(pattern, pos + replacement.size());
        }
        return s;
    }
    size_t steps = 0;
    for (size_t pos = s.find(pattern); pos != std::string::npos; pos = s.find(pattern)) {
        s.replace(pos, pattern.size(), replacement);
        if (++steps > maxSteps) {
            return std::nullopt;
        }
    }
    return s;
}

std::string Ref(const std::string& s, const std::string& pattern, const std::string& replacement) {
    return *RefReplaceAll(s, pattern, replacement);
}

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
        value = (value * (hex ? 16 : 10) + d) % 256;
    }
    return static_cast<int>(value);
}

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
    s = Ref(s, "\t", " ");
    s = Ref(s, "  ", " ");
    size_t pos = 0;
    for (;;) {
        const size_t p = s.find("&#", pos);
        const size_t q = p == std::string::npos ? p : s.find(';', p + 3);
        if (q == std::string::npos) {
            break;
        }
        if (q - p - 2 > 255) {
            pos = p + 2;
            continue;
        }
        const int value = RefNumber(s.substr(p + 2, q - p - 2));
        const std::string by = value < 0 ? "&" : std::string(1, value == 0 ? '?' : char(value));
        s.replace(p, q - p + 1, by);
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
    auto edit = [&](size_t at, size_t length, const std::string& by) {
        s.replace(at, length, by);
        lower.replace(at, length, by);
    };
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
            for (size_t url = urlAt(tag, close); url != std::string::npos;
                 url = urlAt(url + 1, close)) {
                size_t end = url;
                while (end < close &&
                       std::string("\t\n\r \"'<>").find(lower[end]) == std::string::npos) {
                    ++end;
                }
                edit(url, end - url, "#");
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
    while (removeOneBackground()) {
        removed = true;
    }
    if (removed) {
        images();
    }
    return s;
}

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

TEST(ReplaceReferencesTest, Cases) {
    struct Case {
        std::string html;
        std::vector<std::pair<std::string, std::string>> pairs;
        std::string expected;  // empty: nothing replaced, the body unchanged
    };
    const Case cases[] = {
        {" <img src=\"cid:a@x\"> ", {{"cid:a@x", "a.gif"}}, "<img src=\"a.gif\">"},
        {"cid:a cid:ab", {{"cid:a", "pic.gif"}}, "pic.gif pic.gifb"},
        // Pairs in table order; a later pair never looks into a name put in before.
        {"e1 e2", {{"e", "eee"}, {"e", "zz"}}, "eee1 eee2"},
        {"x y", {{"x", "yy"}, {"y", "q"}}, "yy q"},
        {"aab", {{"ab", "a"}}, "aa"},  // no cascade through the name: each occurrence once
        {"aaaa", {{"aa", "b"}}, "bb"},
        {"abc", {{"", "x"}, {"zz", "q"}}, ""},
        {"  no reference  ", {{"cid:x", "x.gif"}}, ""},
    };
    for (const Case& c : cases) {
        std::vector<ReferenceReplacement> pairs;
        for (const auto& [reference, name] : c.pairs) {
            pairs.push_back({reference, name});
        }
        std::string html = c.html;
        const bool replaced = ReplaceReferences(&html, pairs);
        EXPECT_EQ(replaced, !c.expected.empty()) << c.html;
        EXPECT_EQ(html, c.expected.empty() ? c.html : c.expected) << c.html;
    }
}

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
    EXPECT_GT(compared, 19000);
}

TEST(ReplaceAllTest, CascadeWithoutEndStops) {
    // "ab" -> "bbaa" makes a new "ab" with every step: replaced step by step this never ends.
    const std::string text = "xaab" + std::string(1000, 'b');
    const std::string out = ReplaceAll(text, "ab", "bbaa");
    EXPECT_LT(out.size(), size_t{64} << 20);
    EXPECT_EQ(out.substr(0, 1), "x");
    // Recognised as endless after a few replacements, not run to the work limit.
    EXPECT_LT(out.size(), size_t{4} << 10);
}

// How the fuzz target fuzz_html_to_text splits its input: bytes 0 and 1 give the lengths of
// pattern and replacement, taken from the start of the rest; the text is all of the rest.
struct ReplaceInput {
    std::string text, pattern, replacement;
};
ReplaceInput SplitLikeTheFuzzTarget(const std::string& input) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(input[i]); };
    const std::string rest = input.substr(2);
    const std::string head = rest.substr(0, byte(1) % 7);
    return {rest, rest.substr(0, byte(0) % 5),
            head.substr(std::min<size_t>(head.size(), byte(0) % 2))};
}

TEST(ReplaceAllTest, LongFiniteCascadeFoundByFuzzingIsFollowedToItsEnd) {
    // fuzz/corpus/fuzz_html_to_text/replace_long_finite_cascade, base64
    // Zz3//wD/////////////////////////////////////AAAAAAAA/28mYQ== : "\xff\xff\0" becomes
    // "\xff\0\xff\xff". Each "\0" walks left through the run of "\xff" before it and doubles
    // the run behind it: 1771 replacements, then no occurrence is left.
    const std::string input = std::string("g=\xff\xff", 4) + std::string(1, '\0') +
                              std::string(28, '\xff') + std::string(6, '\0') + "\xffo&a";
    ASSERT_EQ(input.size(), 43u);
    const ReplaceInput in = SplitLikeTheFuzzTarget(input);
    ASSERT_EQ(in.pattern, std::string("\xff\xff\0", 3));
    ASSERT_EQ(in.replacement, std::string("\xff\0\xff\xff", 4));
    const std::string expected = Ref(in.text, in.pattern, in.replacement);
    ASSERT_EQ(expected.size(), 1812u);
    const std::string out = ReplaceAll(in.text, in.pattern, in.replacement);
    ASSERT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected);
}

TEST(ReplaceAllTest, DoublingFiniteCascadeIsFollowedToItsEnd) {
    // "aab" -> "abaa" on "aaa" and k times "b": every "b" doubles the run of "a" it walks
    // through, so the cascade ends after about 2^(k+1) replacements. No work limit in
    // proportion to the input can follow all of these; one well above a real article's can.
    for (size_t k = 1; k <= 12; ++k) {
        const std::string text = "aaa" + std::string(k, 'b');
        const std::string expected = Ref(text, "aab", "abaa");
        const std::string out = ReplaceAll(text, "aab", "abaa");
        ASSERT_EQ(out.size(), expected.size()) << k;
        ASSERT_TRUE(out == expected) << k;
        if (k == 12) {
            EXPECT_EQ(expected.size(), 4122u);
        }
    }
}

TEST(ReplaceAllTest, LengthKeepingCascadeIsFollowedToItsEnd) {
    // "ab" -> "ba" sorts the text, one swap per step: n * n steps. A replacement as long as
    // the pattern never makes a cascade without end.
    const size_t n = 500;
    const std::string text = std::string(n, 'a') + std::string(n, 'b');
    EXPECT_EQ(ReplaceAll(text, "ab", "ba"), std::string(n, 'b') + std::string(n, 'a'));
}

TEST(ReplaceAllTest, AstronomicalFiniteCascadeIsBounded) {
    // The same cascade with 60 "b" would end only after some 2^61 replacements and a result
    // of as many bytes: the work limit stops it, and the rest is replaced in one pass.
    const std::string text = "aaa" + std::string(60, 'b');
    const std::string out = ReplaceAll(text, "aab", "abaa");
    EXPECT_GT(out.size(), size_t{256} << 10);  // followed far beyond the old work limit
    EXPECT_LT(out.size(), size_t{64} << 20);
    EXPECT_EQ(out.substr(0, 2), "ab");
}

// Every pattern of 1 to 3 and replacement of 0 to 6 letters "a" and "b", on every text of up
// to 5 of them: a cascade that ends within 300 bytes gives the step-by-step result; the others
// (all without end) are recognised and stopped early, long before the work limit.
TEST(ReplaceAllTest, MatchesStepByStepOnEverySmallCase) {
    const auto words = [](size_t maxLength) {
        std::vector<std::string> all = {""};
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i].size() < maxLength) {
                all.push_back(all[i] + "a");
                all.push_back(all[i] + "b");
            }
        }
        return all;
    };
    const std::vector<std::string> texts = words(5);
    const std::vector<std::string> replacements = words(6);
    int ended = 0;
    int endless = 0;
    int wrong = 0;
    int long_ = 0;
    for (const std::string& pattern : words(3)) {
        if (pattern.empty()) {
            continue;
        }
        for (const std::string& replacement : replacements) {
            for (const std::string& text : texts) {
                std::optional<std::string> expected;
                if (replacement.find(pattern) != std::string::npos) {
                    expected = Ref(text, pattern, replacement);
                } else {
                    // Step by step, giving up past 300 bytes.
                    std::string s = text;
                    size_t p = 0;
                    while ((p = s.find(pattern)) != std::string::npos && s.size() <= 300) {
                        s.replace(p, pattern.size(), replacement);
                    }
                    if (p == std::string::npos) {
                        expected = s;
                    }
                }
                const std::string out = ReplaceAll(text, pattern, replacement);
                const bool bad = expected ? out != *expected : out.size() >= (64u << 10);
                if (bad && wrong + long_ < 10) {
                    ADD_FAILURE() << (expected ? "differs: " : "not stopped early: ") << "text '"
                                  << text << "' pattern '" << pattern << "' replacement '"
                                  << replacement << "' size " << out.size();
                }
                ++(expected ? ended : endless);
                wrong += expected && bad ? 1 : 0;
                long_ += !expected && bad ? 1 : 0;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(long_, 0);
    EXPECT_GT(ended, 100000);
    EXPECT_GT(endless, 500);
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
    EXPECT_EQ(HtmlToText("&#x" + std::string(200, 'F') + "41;"), "A");
}

TEST(HtmlToTextTest, ReferenceTooLongIsLeftAlone) {
    // A ";" farther than 255 characters away does not make a reference of the text between.
    const std::string far = "x &#65" + std::string(300, '0') + "; y";
    EXPECT_EQ(HtmlToText(far), far);
    const std::string near = "&#" + std::string(253, '0') + "65;";  // 255 characters
    EXPECT_EQ(HtmlToText(near), "A");
}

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
    std::string entities;
    for (int i = 0; i < 50000; ++i) {
        entities += "&amp;";
    }
    EXPECT_EQ(HtmlToText(entities), std::string(50000, '&'));
}

// ---- BlockOnlineImages --------------------------------------------------------------------

std::string Blocked(std::string html) {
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

}  // namespace
}  // namespace message
