/*
 * Checks the UTF-8 and UTF-16 conversions in both directions against one table, then malformed
 * input, which is replaced and so can only be checked one way.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf, RoundTripAndInvalidInput) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"plain", u"plain"},
        {"\xd0\x9f\xe2\x82\xac", u"\u041f\u20ac"},
        {"\xf0\x9f\x98\x80", u"\U0001F600"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::Utf8ToUtf16(c.utf8), c.utf16);
        EXPECT_EQ(platform::Utf16ToUtf8(c.utf16), c.utf8);
    }
    // Invalid, overlong and cut-off sequences become U+FFFD, one per bad byte.
    EXPECT_EQ(platform::Utf8ToUtf16("a\xff"
                                    "b"),
              u"a\ufffd"
              u"b");
    EXPECT_EQ(platform::Utf8ToUtf16("\xc0\xaf"), u"\ufffd\ufffd");
    EXPECT_EQ(platform::Utf8ToUtf16("\xe2\x82"), u"\ufffd\ufffd");
    // A low surrogate without a high one before it is replaced too, and the x behind it survives.
    EXPECT_EQ(platform::Utf16ToUtf8(u"\xdc00x"), "\xef\xbf\xbdx");
}

}  // namespace
