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
