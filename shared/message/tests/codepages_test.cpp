/*
 * Tests the charset table and the text conversions built on it. The first tests look charsets up
 * by name and by code page, check the shape of the table and the choice of a default; the others
 * convert between 8-bit text and UTF-16, including bad input and code pages without a converter.
 * The ANSI code page is shared state: the fallback test changes it and must put it back, or later
 * conversions would depend on test order.
 */
#include "shared/message/codepages.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/codepage.h"

namespace {

// Letter case is ignored but otherwise the name must match exactly: a missing hyphen, a trailing
// ";" or a leading space gives 0, the answer for an unknown name.
TEST(Charsets, LookupByName) {
    struct Case {
        const char* name;
        uint32_t codePage;
    } cases[] = {
        {"KOI8-R", 20866},      {"koi8-r", 20866},
        {"csKOI8R", 20866},     {"koi8r", 0},
        {"koi8-r;", 0},         {" koi8-r", 0},
        {"iso-2022-jp", 50220}, {"shift_jis", 932},
        {"us-ascii", 20127},    {"ANSI_X3.4-1968", 28591},
        {"ISO-8859-5", 28595},  {"utf-8", 65001},
        {"WINDOWS-1251", 1251}, {"csISOLatin5", 28595},
        {"hz-gb-2312", 52936},  {"", 0},
        {"iso-8859-8", 38598},  {"latin1", 28591},
    };
    for (const Case& c : cases)
        EXPECT_EQ(message::CodePageOfCharset(c.name), c.codePage) << c.name;
}

// Several names can lead to one code page, but the way back gives a single fixed spelling,
// compared here with its letter case.
TEST(Charsets, LookupByCodePage) {
    struct Case {
        uint32_t codePage;
        const char* name;  // nullptr: none
    } cases[] = {
        {20866, "koi8-r"}, {1251, "Windows-1251"}, {28591, "iso-8859-1"}, {28595, "ISO-8859-5"},
        {65001, "UTF-8"},  {437, nullptr},         {0, nullptr},          {50221, "csISO2022JP"},
    };
    for (const Case& c : cases) {
        const char* name = message::CharsetOfCodePage(c.codePage);
        if (c.name == nullptr) {
            EXPECT_EQ(name, nullptr) << c.codePage;
        } else {
            // Ends the test on a null name, since there would be no string to compare.
            ASSERT_NE(name, nullptr) << c.codePage;
            EXPECT_STREQ(name, c.name);
        }
    }
}

TEST(Charsets, TableShape) {
    // The set drops repeats, so its size is the number of different code pages.
    std::set<uint32_t> codePages;
    for (int i = 0; i < message::kCharsetCount; ++i) {
        const message::CharsetEntry& entry = message::CharsetAt(i);
        EXPECT_GT(entry.aliasCount, 0);
        EXPECT_LE(entry.aliasCount, message::kMaxAliases);
        codePages.insert(entry.codePage);
    }
    EXPECT_EQ(codePages.size(), 34u);
    // Pins the positions 0 and 33, so that moving these entries in the table is noticed.
    EXPECT_EQ(std::u16string(message::CharsetAt(0).displayName), u"Arabic (ISO)");
    EXPECT_EQ(std::u16string(message::CharsetAt(33).displayName), u"Western European (Windows)");
    // A stored default of 0 selects KOI8-R in code page lists.
    EXPECT_EQ(std::u16string(message::CharsetAt(message::CharsetIndexOfCodePage(0)).displayName),
              u"Cyrillic (KOI8-R)");
    // A code page outside the table gives -1; 0 is the exception tested above.
    EXPECT_EQ(message::CharsetIndexOfCodePage(437), -1);
}

// The first nonzero argument wins, and with both 0 the result is KOI8-R (20866).
TEST(Charsets, ResolveCodePage) {
    EXPECT_EQ(message::ResolveCodePage(1251, 28595), 1251u);
    EXPECT_EQ(message::ResolveCodePage(0, 28595), 28595u);
    EXPECT_EQ(message::ResolveCodePage(0, 0), 20866u);
}

TEST(Conversion, EveryTableCodePageThatTheHostKnowsRoundTripsAscii) {
    for (int i = 0; i < message::kCharsetCount; ++i) {
        const uint32_t codePage = message::CharsetAt(i).codePage;
        // Skips a code page the host cannot convert, but allows that for 52936 alone, so losing
        // another converter fails the test.
        if (!platform::CanConvert(codePage)) {
            EXPECT_EQ(codePage, 52936u) << "only HZ lacks a converter";
            continue;
        }
        EXPECT_EQ(message::ToWide("Hello, World", codePage), u"Hello, World") << codePage;
        EXPECT_EQ(message::FromWide(u"Hello, World", codePage), "Hello, World") << codePage;
    }
}

// Each row is checked in both directions, so the bytes must be exactly what FromWide writes. For
// 50220 that includes the escape sequences: ESC $ B switches to two-byte characters, and ESC ( B
// returns to ASCII at the end.
TEST(Conversion, Table) {
    struct Case {
        uint32_t codePage;
        std::string bytes;
        std::u16string wide;
    } cases[] = {
        {20866, "\xf0\xd2\xc9\xd7\xc5\xd4", u"\u041f\u0440\u0438\u0432\u0435\u0442"},
        {1251, "\xcf\xf0\xe8", u"\u041f\u0440\u0438"},
        {65001, "\xd0\x9f\xe2\x82\xac", u"\u041f\u20ac"},
        {1252, "caf\xe9 \x80", u"caf\u00e9 \u20ac"},
        {28591, "caf\xe9", u"caf\u00e9"},
        {50220, "\x1b$B$3$s\x1b(B", u"\u3053\u3093"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(message::ToWide(c.bytes, c.codePage), c.wide) << c.codePage;
        EXPECT_EQ(message::FromWide(c.wide, c.codePage), c.bytes) << c.codePage;
    }
}

TEST(Conversion, UnrepresentableAndInvalid) {
    // Characters the code page lacks become "?", also for a stateful code page.
    EXPECT_EQ(message::FromWide(u"a\u20acb", 28591), "a?b");
    // The "?" is ASCII, so the output has to leave two-byte mode before it and enter it again for
    // the next character.
    EXPECT_EQ(message::FromWide(u"\u3053\u20ac\u3093", 50220), "\x1b$B$3\x1b(B?\x1b$B$s\x1b(B");
    // A character stored as a surrogate pair gives one "?", not one per half.
    EXPECT_EQ(message::FromWide(u"x\U0001F600y", 20866), "x?y");
    EXPECT_EQ(message::FromWide(u"x\xd800y", 65001), "x?y");  // lone surrogate
    // Bytes that are not valid in the code page become "?"; a cut-off sequence too.
    EXPECT_EQ(message::ToWide("a\xff"
                              "b",
                              65001),
              u"a?b");
    // The two bytes of the unfinished sequence together give a single "?".
    EXPECT_EQ(message::ToWide("a\xe2\x82", 65001), u"a?");
    EXPECT_EQ(message::ToWide("", 20866), u"");
}

TEST(Conversion, FallsBackToAnsiCodePage) {
    // HZ has no converter on this host: the text is shown as if it were in the ANSI code page.
    platform::SetAnsiCodePage(1252);
    EXPECT_EQ(message::ToWide("caf\xe9", 52936), u"caf\u00e9");
    EXPECT_EQ(message::FromWide(u"caf\u00e9", 52936), "caf\xe9");
    // A number that is no known code page takes the same fallback as one without a converter.
    EXPECT_EQ(message::ToWide("caf\xe9", 12345), u"caf\u00e9");
    // Switching in mid-test shows that the fallback follows the current setting: 52936 now reads
    // 0xCF as a Cyrillic letter.
    platform::SetAnsiCodePage(1251);
    EXPECT_EQ(message::ToWide("\xcf", 52936), u"\u041f");
    EXPECT_EQ(message::ToWide("\xcf", 0), u"\u041f");  // 0 means the ANSI code page
    // Setting 0 brings back the default, 1252, so later tests do not inherit 1251.
    platform::SetAnsiCodePage(0);
    EXPECT_EQ(platform::AnsiCodePage(), 1252u);
}

// 20000 repeats make 40000 bytes and as many UTF-16 units, so a conversion working through a
// smaller buffer must carry on correctly from one fill to the next.
TEST(Conversion, LargeTextCrossesBufferBoundaries) {
    std::string bytes;
    std::u16string wide;
    for (int i = 0; i < 20000; ++i) {
        bytes += "\xf0\xd2";
        wide += u"\u041f\u0440";
    }
    EXPECT_EQ(message::ToWide(bytes, 20866), wide);
    EXPECT_EQ(message::FromWide(wide, 20866), bytes);
}

}  // namespace
