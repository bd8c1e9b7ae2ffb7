// The charset table: MIME charset names, display names and Windows code page numbers, and the
// conversions of article text between 8-bit code pages and UTF-16.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace message {

// Code page used when neither the group nor the DefaultEncoding setting names one (KOI8-R).
constexpr uint32_t kBuiltInCodePage = 20866;
constexpr int kCharsetCount = 34;
constexpr int kMaxAliases = 32;

struct CharsetEntry {
    const char16_t* displayName;  // shown in code page lists
    uint32_t codePage;            // Windows code page number
    int aliasCount;
    const char* aliases[kMaxAliases];  // MIME charset names, first one written into articles
};

// The 34 entries in their fixed order.
const CharsetEntry& CharsetAt(int index);

// Code page of a MIME charset name (exact match, ignoring letter case); 0 when none matches.
uint32_t CodePageOfCharset(std::string_view name);

// The code page that holds UTF-8 text: records and items in it keep Unicode text whole.
constexpr uint32_t kUtf8CodePage = 65001;

// Code page for decoding text a charset names: the table's entry, else one of the few names
// that articles use beside the table's aliases (gbk, gb18030, cp1251, utf8 ...); 0 when
// neither knows it. Only for reading: what an article's code page is and what posting writes
// keep to the table.
uint32_t DecodingCodePageOfCharset(std::string_view name);

// Whether the bytes are UTF-8 (overlong forms, surrogates and cut sequences are not).
bool IsUtf8(std::string_view text);
// Whether any byte is above 127.
bool HasEightBit(std::string_view text);

// 8-bit text in `codePage` as UTF-8 (through ToWide, so an unconvertible code page reads as
// the device's ANSI code page).
std::string ToUtf8(std::string_view text, uint32_t codePage);

// Whether the code page writes some characters in more than one byte (the Chinese, Japanese and
// Korean code pages, UTF-7 and UTF-8).
bool IsMultiByteCodePage(uint32_t codePage);

// Whether the code page holds every character of `text` (it comes back the same).
bool CodePageHolds(std::u16string_view text, uint32_t codePage);

// The longest start of `text` of at most `limit` bytes that does not cut a UTF-8 sequence.
std::string_view Utf8Prefix(std::string_view text, size_t limit);

// First alias of the first entry with that code page, or nullptr when the table has none.
const char* CharsetOfCodePage(uint32_t codePage);

// Index of the entry a code page list shows as selected for a stored value (0 selects the
// built-in code page); -1 when no entry has that code page.
int CharsetIndexOfCodePage(uint32_t storedCodePage);

// The code page for article text: the group's when not 0, else the DefaultEncoding setting
// when not 0, else the built-in KOI8-R.
uint32_t ResolveCodePage(uint32_t groupCodePage, uint32_t defaultEncodingSetting);

// 8-bit text to UTF-16 with the code page; when the host cannot convert that code page, the
// text is converted with the device's ANSI code page instead. Invalid bytes become "?".
std::u16string ToWide(std::string_view text, uint32_t codePage);

// UTF-16 to 8-bit text; characters the code page cannot represent become "?". When the host
// cannot convert the code page at all, the device's ANSI code page is used.
std::string FromWide(std::u16string_view text, uint32_t codePage);

}  // namespace message
