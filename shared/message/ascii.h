// Small pure helpers over ASCII text that header lines, HTML and the transports' fields all
// need. Only the ASCII letters and digits are touched: bytes of 8-bit code pages and UTF-16
// characters above 0x7F always stay as they are, whatever the process locale.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace message {

// The value of a hexadecimal digit (either letter case), or -1 for any other character.
constexpr int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A-Z become a-z; everything else is kept.
constexpr char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char16_t LowerAscii(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}
inline std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = LowerAscii(c);
    return out;
}
inline std::u16string LowerAscii(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out)
        c = LowerAscii(c);
    return out;
}

// `text` without leading and trailing spaces (a view into `text`). Only the space character is
// removed: line breaks stay, so that a body keeps its last line break.
constexpr std::string_view TrimSpaces(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && text[begin] == ' ')
        ++begin;
    while (end > begin && text[end - 1] == ' ')
        --end;
    return text.substr(begin, end - begin);
}

// Whether `c` is a blank of markup text: space, tab, CR or LF.
constexpr bool IsBlankAscii(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// `text` without leading and trailing blanks of markup text (a view into `text`).
constexpr std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlankAscii(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlankAscii(text.back()))
        text.remove_suffix(1);
    return text;
}

// A copy of the C string `text` that stops at its NUL or after `limit` bytes, whichever comes
// first; never reads past either. Null gives an empty string.
inline std::string BoundedCopy(const char* text, size_t limit) {
    if (text == nullptr)
        return std::string();
    return std::string(text, strnlen(text, limit));
}

}  // namespace message
