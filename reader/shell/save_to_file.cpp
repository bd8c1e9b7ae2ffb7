#include "reader/shell/save_to_file.h"

#include "platform/durable_file.h"

#include "platform/codepage.h"

namespace shell {
namespace {

// Letters of every script: Latin, Greek, Cyrillic and the scripts after them, without the
// punctuation and symbol blocks in between.
bool IsLetterOrDigit(char16_t c) {
    if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
        return true;
    if (c < 0xC0)
        return c == 0xAA || c == 0xB5 || c == 0xBA;  // ª µ º
    if (c == 0xD7 || c == 0xF7)
        return false;
    if (c <= 0x2AF)  // Latin-1 letters, Latin Extended-A and -B, IPA
        return true;
    if (c < 0x370)  // modifier letters and combining marks
        return false;
    if (c <= 0x3FF)  // Greek
        return c != 0x37E && c != 0x387 && c != 0x375 && c != 0x384 && c != 0x385;
    if (c <= 0x52F)  // Cyrillic and its supplement, without its signs and combining marks
        return c < 0x482 || c > 0x489;
    if (c >= 0x2000 && c <= 0x2BFF)  // punctuation, symbols, arrows, shapes
        return false;
    if (c >= 0x3000 && c <= 0x303F)  // CJK punctuation
        return false;
    if (c >= 0xD800 && c <= 0xDFFF)  // surrogates: characters outside the basic plane
        return false;
    if (c >= 0xE000 && c <= 0xF8FF)  // private use
        return false;
    if (c >= 0xFE00 && c <= 0xFE6F)  // variation selectors, small and vertical forms
        return false;
    if (c >= 0xFF00 && c <= 0xFF0F)  // full-width punctuation
        return false;
    return c != 0xFEFF && c < 0xFFF0;
}

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

}  // namespace

std::u16string SaveFileName(std::u16string_view subject) {
    std::u16string name;
    name.reserve(subject.size() + 4);
    for (size_t i = 0; i < subject.size(); ++i) {
        const char16_t c = subject[i];
        if (IsLetterOrDigit(c)) {
            name.push_back(c);
            continue;
        }
        // A character outside the basic plane is one character: one "_".
        if (IsHighSurrogate(c) && i + 1 < subject.size() && IsLowSurrogate(subject[i + 1]))
            ++i;
        name.push_back(u'_');
    }
    return name + u".txt";
}

std::string SaveFileText(std::u16string_view author, std::u16string_view subject,
                         std::u16string_view date, std::u16string_view body) {
    std::u16string text;
    text.reserve(author.size() + subject.size() + date.size() + body.size() + 32);
    text += u"From: ";
    text += OneLine(author);
    text += u"\r\nSubject: ";
    text += OneLine(subject);
    text += u"\r\nDate: ";
    text += OneLine(date);
    text += u"\r\n\r\n";
    text += body;
    text += u"\r\n";
    return platform::Utf16ToUtf8(text);
}

std::u16string OneLine(std::u16string_view text) {
    std::u16string line(text);
    for (char16_t& c : line) {
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029)
            c = u' ';
    }
    return line;
}

std::u16string ShownAuthor(std::u16string_view from) {
    std::u16string_view name = from.substr(0, from.find(u'<'));
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
    while (!name.empty() && blank(name.front()))
        name.remove_prefix(1);
    while (!name.empty() && blank(name.back()))
        name.remove_suffix(1);
    if (name.size() >= 2 && name.front() == u'"' && name.back() == u'"')
        name = name.substr(1, name.size() - 2);
    if (name.empty())
        return std::u16string(from);
    return std::u16string(name);
}

bool WriteSaveFile(const std::string& hostPath, std::string_view text) {
    return platform::durable::WriteWhole(hostPath, text);
}

}  // namespace shell
