#include "shared/message/codepages.h"

#include "platform/codepage.h"
#include "shared/message/ascii.h"

#include <cstring>
#include <utility>

namespace message {
namespace {

// The fixed table: display name, code page, aliases in order. The first alias of an entry is
// the charset name written into outgoing articles.
const CharsetEntry kCharsets[kCharsetCount] = {
    {u"Arabic (ISO)", 28596, 1, {"iso-8859-6"}},
    {u"Arabic (Windows)", 1256, 1, {"Windows-1256"}},
    {u"Baltic (ISO)",
     28594,
     7,
     {"ISO-8859-4", "ISO_8859-4:1988", "iso-ir-110", "ISO_8859-4", "latin4", "l4", "csISOLatin4"}},
    {u"Baltic (Windows)", 1257, 1, {"Windows-1257"}},
    {u"Central European (ISO)",
     28592,
     8,
     {"iso-8859-2", "iso_8859-2", "iso8859-2", "latin2", "iso_8859-2:1987", "iso-ir-101", "l2",
      "csISOLatin2"}},
    {u"Central European (Windows)", 1250, 2, {"Windows-1250", "x-cp1250"}},
    {u"Chinese Simplified (GB2312)",
     936,
     6,
     {"gb2312", "GB_2312-80", "iso-ir-58", "chinese", "csISO58GB231280", "csGB2312"}},
    {u"Chinese Simplified (HZ)", 52936, 1, {"HZ-GB-2312"}},
    {u"Chinese Traditional (BIG5)", 950, 3, {"big5", "csbig5", "x-x-big5"}},
    {u"Cyrillic (ISO)",
     28595,
     7,
     {"ISO-8859-5", "ISO_8859-5:1988", "iso-ir-144", "ISO_8859-5", "cyrillic", "csISOLatinCyrillic",
      "csISOLatin5"}},
    {u"Cyrillic (KOI8-R)", 20866, 2, {"koi8-r", "csKOI8R"}},
    {u"Cyrillic (KOI8-U)", 21866, 2, {"koi8-u", "csKOI8U"}},
    {u"Cyrillic (Windows)", 1251, 2, {"Windows-1251", "x-cp1251"}},
    {u"Greek (ISO)",
     28597,
     9,
     {"ISO-8859-7", "ISO_8859-7:1987", "iso-ir-126", "ISO_8859-7", "ELOT_928", "ECMA-118", "greek",
      "greek8", "csISOLatinGreek"}},
    {u"Greek (Windows)", 1253, 1, {"Windows-1253"}},
    {u"Hebrew (ISO-Logical)",
     38598,
     4,
     {"iso-8859-8-i", "iso-8859-8i", "iso-8859-8", "iso_8859-8"}},
    {u"Hebrew (Windows)", 1255, 1, {"Windows-1255"}},
    {u"Japanese (EUC)",
     51932,
     5,
     {"euc-jp", "x-euc-jp", "Extended_UNIX_Code_Packed_Format_for_Japanese", "csEUCPkdFmtJapanese",
      "x-euc"}},
    {u"Japanese (JIS)", 50220, 1, {"iso-2022-jp"}},
    {u"Japanese (JIS-Allow 1 byte Kana)", 50221, 1, {"csISO2022JP"}},
    {u"Japanese (Shift-JIS)",
     932,
     5,
     {"shift_jis", "x-sjis", "ms_Kanji", "csShiftJIS", "x-ms-cp932"}},
    {u"Korean", 949, 4, {"ks_c_5601-1987", "ks_c_5601", "korean", "csKSC56011987"}},
    {u"Korean (EUC)", 51949, 1, {"euc-kr"}},
    {u"Latin 3 (ISO)", 28593, 1, {"iso-8859-3"}},
    {u"Latin 9 (ISO)", 28605, 1, {"iso-8859-15"}},
    {u"Thai (Windows)", 874, 1, {"Windows-874"}},
    {u"Turkish (ISO)",
     28599,
     7,
     {"ISO-8859-9", "ISO_8859-9:1989", "iso-ir-148", "ISO_8859-9", "latin5", "l5", "csISOLatin5"}},
    {u"Turkish (Windows)", 1254, 1, {"Windows-1254"}},
    {u"Unicode (UTF-7)", 65000, 3, {"utf-7", "UNICODE-1-1-UTF-7", "csUnicode11UTF7"}},
    {u"Unicode (UTF-8)", 65001, 3, {"UTF-8", "unicode-1-1-utf-8", "unicode-2-0-utf-8"}},
    {u"US-ASCII", 20127, 2, {"us-ascii", "ascii"}},
    {u"Vietnamese (Windows)", 1258, 1, {"Windows-1258"}},
    {u"Western European (ISO)",
     28591,
     18,
     {"iso-8859-1", "iso_8859-1", "iso8859-1", "ANSI_X3.4-1968", "iso-ir-6", "ANSI_X3.4-1986",
      "ISO_646", "irv:1991", "ISO646-US", "us", "IBM367", "cp367", "csASCII", "latin1",
      "iso_8859-1:1987", "iso-ir-100", "ibm819", "cp819"}},
    {u"Western European (Windows)", 1252, 1, {"Windows-1252"}},
};

// Compares a view, which has a length, with a C string, which ends at its NUL. Only ASCII letters
// are folded, so the process locale has no influence.
bool EqualsIgnoringCase(std::string_view a, const char* b) {
    size_t i = 0;
    for (; i < a.size(); ++i) {
        // Stops at the end of `b` before anything behind its NUL is read, which matters when `a`
        // is the longer one.
        if (b[i] == '\0')
            return false;
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    // Both must end together: "utf" runs out while "utf-7" still has characters, so they differ.
    return b[i] == '\0';
}

}  // namespace

// The index is not checked and must be from 0 to kCharsetCount - 1. The -1 that
// CharsetIndexOfCodePage may return has to be handled before calling this.
const CharsetEntry& CharsetAt(int index) {
    return kCharsets[index];
}

// The name must match an alias in full, without surrounding blanks or quotes. An alias may stand
// under two entries, as "csISOLatin5" does; the earlier entry answers, here with 28595. Unknown
// and empty names give 0.
uint32_t CodePageOfCharset(std::string_view name) {
    for (const CharsetEntry& entry : kCharsets) {
        for (int i = 0; i < entry.aliasCount; ++i) {
            if (EqualsIgnoringCase(name, entry.aliases[i]))
                return entry.codePage;
        }
    }
    return 0;
}

// Going from name to code page and back normalises an alias: "latin1" gives 28591, which gives
// "iso-8859-1". The pointer is to a constant in the table and must not be freed; it is null for a
// code page that is not listed, so test it before making a string of it.
const char* CharsetOfCodePage(uint32_t codePage) {
    for (const CharsetEntry& entry : kCharsets) {
        if (entry.codePage == codePage && entry.aliasCount > 0)
            return entry.aliases[0];
    }
    return nullptr;
}

int CharsetIndexOfCodePage(uint32_t storedCodePage) {
    // A stored 0 selects the entry of the built-in code page, so an unset value still finds a
    // position if that page is listed.
    const uint32_t codePage = storedCodePage == 0 ? kBuiltInCodePage : storedCodePage;
    for (int i = 0; i < kCharsetCount; ++i) {
        if (kCharsets[i].codePage == codePage)
            return i;
    }
    return -1;
}

// The group's own value wins over the default setting, and the built-in code page comes last.
// Nonzero values are passed on without a look at the table, so the result may be a code page that
// CharsetOfCodePage does not know.
uint32_t ResolveCodePage(uint32_t groupCodePage, uint32_t defaultEncodingSetting) {
    if (groupCodePage != 0)
        return groupCodePage;
    if (defaultEncodingSetting != 0)
        return defaultEncodingSetting;
    return kBuiltInCodePage;
}

uint32_t DecodingCodePageOfCharset(std::string_view name) {
    const uint32_t listed = CodePageOfCharset(name);
    if (listed != 0)
        return listed;
    // Names that posting software writes although the table lists another alias.
    static constexpr std::pair<const char*, uint32_t> kMore[] = {
        {"utf8", 65001},        {"gbk", 936},       {"gb18030", 936},      {"x-gbk", 936},
        {"cp936", 936},         {"euc-cn", 936},    {"big5-hkscs", 950},   {"cp950", 950},
        {"cp1250", 1250},       {"cp1251", 1251},   {"cp1252", 1252},      {"cp1253", 1253},
        {"cp1254", 1254},       {"cp1255", 1255},   {"cp1256", 1256},      {"cp1257", 1257},
        {"windows-1251", 1251}, {"latin-1", 28591}, {"iso8859-15", 28605}, {"iso_8859-15", 28605},
        {"koi8", 20866},        {"cp866", 866},     {"ibm866", 866},
    };
    for (const auto& [alias, codePage] : kMore) {
        if (EqualsIgnoringCase(name, alias))
            return codePage;
    }
    return 0;
}

bool IsUtf8(std::string_view text) {
    size_t i = 0;
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    while (i < text.size()) {
        const unsigned char c = byte(i);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t need = 0;
        uint32_t value = 0;
        if (c >= 0xC2 && c < 0xE0) {
            need = 1;
            value = c & 0x1F;
        } else if (c >= 0xE0 && c < 0xF0) {
            need = 2;
            value = c & 0x0F;
        } else if (c >= 0xF0 && c < 0xF5) {
            need = 3;
            value = c & 0x07;
        } else {
            return false;
        }
        if (i + need >= text.size())
            return false;
        for (size_t k = 1; k <= need; ++k) {
            if ((byte(i + k) & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (byte(i + k) & 0x3F);
        }
        if ((need == 2 && (value < 0x800 || (value >= 0xD800 && value < 0xE000))) ||
            (need == 3 && (value < 0x10000 || value > 0x10FFFF)))
            return false;
        i += need + 1;
    }
    return true;
}

bool HasEightBit(std::string_view text) {
    // Eight bytes at a time: article texts are long and mostly ASCII.
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, text.data() + i, sizeof word);
        if ((word & 0x8080808080808080ull) != 0)
            return true;
    }
    for (; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80)
            return true;
    }
    return false;
}

std::string ToUtf8(std::string_view text, uint32_t codePage) {
    if (!HasEightBit(text) || (codePage == kUtf8CodePage && IsUtf8(text)))
        return std::string(text);
    return platform::Utf16ToUtf8(ToWide(text, codePage));
}

bool IsMultiByteCodePage(uint32_t codePage) {
    switch (codePage) {
        case 932:
        case 936:
        case 949:
        case 950:
        case 50220:
        case 50221:
        case 50222:
        case 51932:
        case 51949:
        case 52936:
        case 65000:
        case kUtf8CodePage:
            return true;
        default:
            return false;
    }
}

bool CodePageHolds(std::u16string_view text, uint32_t codePage) {
    bool ascii = true;
    for (const char16_t c : text) {
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    }
    return ascii || ToWide(FromWide(text, codePage), codePage) == text;
}

std::string_view Utf8Prefix(std::string_view text, size_t limit) {
    if (text.size() <= limit)
        return text;
    size_t end = limit;
    // Back over continuation bytes to the start of the character that the limit cuts.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

std::u16string ToWide(std::string_view text, uint32_t codePage) {
    std::u16string out;
    if (platform::MultiByteToWide(codePage, text, &out))
        return out;
    // Reached when the first conversion reports failure. The outcome of this second attempt is not
    // checked, and the caller gets no sign that another code page was used.
    platform::MultiByteToWide(platform::AnsiCodePage(), text, &out);
    return out;
}

// The reverse of ToWide with the same fallback, so after a failed first attempt the bytes are in
// the system's ANSI code page and not in `codePage`.
std::string FromWide(std::u16string_view text, uint32_t codePage) {
    std::string out;
    if (platform::WideToMultiByte(codePage, text, &out))
        return out;
    platform::WideToMultiByte(platform::AnsiCodePage(), text, &out);
    return out;
}

}  // namespace message
