#include "shared/message/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace message {
namespace {

// Every character of a short alphabet through each helper, then the string helpers over texts
// with 8-bit and wide characters that must come through untouched.
TEST(Ascii, HelpersTouchOnlyAsciiLettersDigitsAndSpaces) {
    struct Case {
        char c;
        int hex;
        char lower;
    } cases[] = {
        {'0', 0, '0'},  {'9', 9, '9'},    {'a', 10, 'a'},       {'f', 15, 'f'},
        {'A', 10, 'a'}, {'F', 15, 'f'},   {'g', -1, 'g'},       {'G', -1, 'g'},
        {'Z', -1, 'z'}, {'z', -1, 'z'},   {'@', -1, '@'},       {'[', -1, '['},
        {'`', -1, '`'}, {'{', -1, '{'},   {'/', -1, '/'},       {':', -1, ':'},
        {' ', -1, ' '}, {'\0', -1, '\0'}, {'\xC4', -1, '\xC4'}, {'\xE4', -1, '\xE4'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c.c)));
        EXPECT_EQ(HexValue(c.c), c.hex);
        EXPECT_EQ(LowerAscii(c.c), c.lower);
        EXPECT_EQ(LowerAscii(static_cast<char16_t>(static_cast<unsigned char>(c.c))),
                  static_cast<char16_t>(static_cast<unsigned char>(c.lower)));
    }

    EXPECT_EQ(LowerAscii(std::string_view("Content-Type: TEXT/Plain; \xC4\xD6")),
              "content-type: text/plain; \xC4\xD6");
    EXPECT_EQ(LowerAscii(std::u16string_view(u"MAILTO:\u00C4\u0410X")), u"mailto:\u00C4\u0410x");

    const struct {
        std::string_view in;
        std::string_view out;
    } trims[] = {
        {"  a b  ", "a b"},
        {"\r\n a \n", "\r\n a \n"},  // only spaces go: a body keeps its last line break
        {"\ta\t", "\ta\t"},
        {"   ", ""},
        {"", ""},
    };
    for (const auto& t : trims)
        EXPECT_EQ(TrimSpaces(t.in), t.out) << '"' << t.in << '"';

    const char unterminated[4] = {'a', 'b', 'c', 'd'};  // no NUL: must not be read past
    const struct {
        const char* text;
        size_t limit;
        std::string out;
    } copies[] = {
        {"abc", 10, "abc"}, {"abc", 2, "ab"},          {"abc", 0, ""},
        {nullptr, 5, ""},   {unterminated, 4, "abcd"}, {"a\0b", 3, "a"},
    };
    for (const auto& c : copies)
        EXPECT_EQ(BoundedCopy(c.text, c.limit), c.out) << c.limit;
}

}  // namespace
}  // namespace message
