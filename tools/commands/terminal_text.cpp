/*
 * Rewrites text so that control characters and broken UTF-8 come out as visible escapes.
 * ForTerminal walks the input once and asks DecodeOne for the sequence at each position. Length 0
 * escapes a single byte and moves on by one; otherwise the code point decides whether the whole
 * sequence is copied or escaped.
 */
#include "tools/commands/terminal_text.h"

#include <cstdint>

namespace companion {
namespace {

// The length of the well-formed UTF-8 sequence at the start of `text` and its code point; 0 when
// the first byte does not start one.
size_t DecodeOne(std::string_view text, uint32_t* code) {
    const auto lead = static_cast<uint8_t>(text[0]);
    size_t length = 0;
    uint32_t lowest = 0;
    if (lead < 0x80) {
        *code = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
        length = 2;
        *code = lead & 0x1F;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        *code = lead & 0x0F;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        *code = lead & 0x07;
        lowest = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<uint8_t>(text[i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        *code = (*code << 6) | (next & 0x3F);
    }
    // Bytes E0 80 9B decode to 0x1B, which is below the 0x800 that three bytes must reach, so this
    // hidden ESC is refused.
    if (*code < lowest || *code > 0x10FFFF || (*code >= 0xD800 && *code <= 0xDFFF))
        return 0;
    return length;
}

void AppendEscape(uint32_t value, std::string* out) {
    static constexpr char kHex[] = "0123456789abcdef";
    out->append("\\x");
    out->push_back(kHex[(value >> 4) & 0xF]);
    out->push_back(kHex[value & 0xF]);
}

}  // namespace

std::string ForTerminal(std::string_view text, TextShape shape) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        uint32_t code = 0;
        const size_t length = DecodeOne(text.substr(i), &code);
        if (length == 0) {
            AppendEscape(static_cast<uint8_t>(text[i]), &out);
            ++i;
            continue;
        }
        const bool kept = shape == TextShape::kLines && (code == '\t' || code == '\n');
        // Codes escaped here are at most 0x9F, so AppendEscape's two digits suffice; C2 9B becomes
        // one "\x9b".
        if ((code < 0x20 && !kept) || (code >= 0x7F && code <= 0x9F))
            AppendEscape(code, &out);
        else
            out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

}  // namespace companion
