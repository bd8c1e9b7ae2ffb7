/*
 * Converts between raw bytes and the text encodings of articles: base64, quoted-printable, the Q
 * form and uuencoded lines. Each function takes a view, builds a new string and calls none of the
 * others, so no order of calls is needed; the base64 alphabet and the table derived from it are
 * the shared data, and both are constant. The decoders report no errors: depending on the format,
 * input they cannot use is skipped, copied as text or ends the decoding. The encoders differ
 * mainly in how they break lines and in which characters they leave readable.
 */
#include "shared/message/mime_codecs.h"

#include <array>
#include <cstdint>

#include "shared/message/ascii.h"

namespace message {
namespace {

// The position of a character is its 6-bit value; the encoder indexes this string directly and the
// decoding table is its inverse.
constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kBase64GroupsPerLine = 19;  // 76 characters per body line
// Both markers lie outside the values 0 to 63, so they cannot be mistaken for a digit.
constexpr uint8_t kSkip = 0xFF;              // not a base64 character
constexpr uint8_t kPad = 0x40;               // "="
// Decoding stops after the first uuencoded line that holds less than a full line.
constexpr int kUuFullLine = 45;

// Has an entry for each possible byte, so a lookup needs no range check. The fill comes first
// because the later steps overwrite only the valid characters.
std::array<uint8_t, 256> MakeBase64Table() {
    std::array<uint8_t, 256> table{};
    table.fill(kSkip);
    for (uint8_t i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(kBase64Alphabet[i])] = i;
    }
    table['='] = kPad;
    return table;
}

const std::array<uint8_t, 256> kBase64Table = MakeBase64Table();

// Length of the line break at `pos` (LF or CR LF), 0 when there is none.
size_t SoftBreakAt(std::string_view text, size_t pos) {
    // `pos` may lie at or behind the end of the text; the bounds are tested before each read. A CR
    // without LF is not a break.
    if (pos < text.size() && text[pos] == '\n') {
        return 1;
    }
    if (pos + 1 < text.size() && text[pos] == '\r' && text[pos + 1] == '\n') {
        return 2;
    }
    return 0;
}

}  // namespace

// Collects four characters at a time, across line breaks and garbage. A last group with fewer than
// four characters gives no bytes.
std::string DecodeBase64(std::string_view text) {
    std::string out;
    // Upper bound for the raw writes through `dst`: a group uses up at least four characters and
    // gives at most three bytes. The real length is set at the end.
    out.resize(text.size() / 4 * 3 + 3);
    char* dst = out.data();
    uint8_t group[4];
    int have = 0;
    for (const char c : text) {
        const uint8_t value = kBase64Table[static_cast<unsigned char>(c)];
        if (value == kSkip) {
            continue;
        }
        group[have++] = value;
        if (have < 4) {
            continue;
        }
        have = 0;
        const unsigned v0 = group[0] & 0x3F;  // "=" early in a group reads as 0
        const unsigned v1 = group[1] & 0x3F;
        const unsigned v2 = group[2] & 0x3F;
        const unsigned v3 = group[3] & 0x3F;
        *dst++ = static_cast<char>((v0 << 2) | (v1 >> 4));
        // Padding drops its byte: "TWE=" has the values 19, 22, 4 and pad, which give 77 and 97,
        // "Ma". Decoding then goes on, so base64 texts joined together are all read.
        if (group[2] != kPad) {
            *dst++ = static_cast<char>(((v1 & 0x0F) << 4) | (v2 >> 2));
        }
        if (group[3] != kPad) {
            *dst++ = static_cast<char>(((v2 & 0x03) << 6) | v3);
        }
    }
    out.resize(static_cast<size_t>(dst - out.data()));
    return out;
}

std::string DecodeQuotedPrintable(std::string_view text, bool underscoreIsSpace) {
    std::string out;
    out.reserve(text.size());
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c != '=') {
            out.push_back(underscoreIsSpace && c == '_' ? ' ' : c);
            continue;
        }
        // `i` moves to the last character of the break, and the loop's own step then passes it.
        if (const size_t brk = SoftBreakAt(text, i + 1)) {
            i += brk;
            continue;
        }
        // "=41" gives 4 * 16 + 1 = 65, "A". Upper and lower case depend on HexValue, which is
        // negative for anything but a hex digit.
        if (i + 2 < n && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
            continue;
        }
        // Spaces added behind a soft break on the way still make it a soft break.
        size_t k = i + 1;
        while (k < n && (text[k] == ' ' || text[k] == '\t')) {
            ++k;
        }
        if (k > i + 1) {
            if (const size_t brk = SoftBreakAt(text, k)) {
                i = k + brk - 1;
                continue;
            }
        }
        // Neither an escape nor a soft break: the "=" stays as text and the characters behind it
        // are read normally.
        out.push_back('=');
    }
    return out;
}

std::string UudecodeBlock(std::string_view lines) {
    std::string out;
    out.reserve(lines.size() / 4 * 3 + 1);
    const size_t n = lines.size();
    size_t i = 0;
    while (i < n) {
        while (i < n && static_cast<unsigned char>(lines[i]) < '!') {
            ++i;  // line breaks and spaces between lines
        }
        if (i >= n) {
            break;
        }
        const unsigned char countChar = static_cast<unsigned char>(lines[i++]);
        // The first character holds the number of bytes in the line plus 32: "M" is 77, so 45
        // bytes, a full line. The grave accent stands for 0.
        const int count = countChar == '`' ? 0 : countChar - 32;
        size_t lineEnd = i;
        while (lineEnd < n && lines[lineEnd] != '\n' && lines[lineEnd] != '\r') {
            ++lineEnd;
        }
        int produced = 0;
        while (produced < count && i < lineEnd) {
            const size_t have = lineEnd - i < 4 ? lineEnd - i : 4;
            unsigned v[4] = {0, 0, 0, 0};
            for (size_t k = 0; k < have; ++k) {
                // The mask maps both the space and the grave accent to 0.
                v[k] = (static_cast<unsigned char>(lines[i + k]) - 32u) & 0x3F;
            }
            const char bytes[3] = {static_cast<char>((v[0] << 2) | (v[1] >> 4)),
                                   static_cast<char>(((v[1] & 0x0F) << 4) | (v[2] >> 2)),
                                   static_cast<char>(((v[2] & 0x03) << 6) | v[3])};
            // A group cut short by the end of the line gives only the bytes it completes.
            int take = static_cast<int>(have) - 1;
            // The count in the line wins over the characters present: with a count of 1, a group
            // of four still gives one byte, and the rest is filler.
            if (take > count - produced) {
                take = count - produced;
            }
            out.append(bytes, static_cast<size_t>(take));
            produced += take;
            // Advances even when a single leftover character gave no byte, so the loop ends.
            i += have;
        }
        i = lineEnd;
        if (count < kUuFullLine) {
            break;
        }
    }
    return out;
}

std::string EncodeBase64(std::string_view bytes, bool header) {
    // Rounded up, so one or two leftover bytes still get a group; empty input gives none.
    const size_t groups = (bytes.size() + 2) / 3;
    std::string out;
    out.reserve(groups * 4 + (header ? 0 : groups / kBase64GroupsPerLine));
    const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t left = bytes.size();
    for (size_t g = 1; g <= groups; ++g, src += 3) {
        const unsigned b0 = src[0];
        // `left` guards these reads at the end of the input; absent bytes count as 0 and their
        // characters become "=". "Ma" gives "TWE=".
        const unsigned b1 = left > 1 ? src[1] : 0;
        const unsigned b2 = left > 2 ? src[2] : 0;
        out.push_back(kBase64Alphabet[b0 >> 2]);
        out.push_back(kBase64Alphabet[((b0 & 0x03) << 4) | (b1 >> 4)]);
        out.push_back(left > 1 ? kBase64Alphabet[((b1 & 0x0F) << 2) | (b2 >> 6)] : '=');
        out.push_back(left > 2 ? kBase64Alphabet[b2 & 0x3F] : '=');
        left = left > 3 ? left - 3 : 0;
        // 19 groups are 57 input bytes. A full last line also gets its line feed, a shorter one
        // does not.
        if (!header && g % kBase64GroupsPerLine == 0) {
            out.push_back('\n');
        }
    }
    return out;
}

// Escapes everything but ASCII letters and digits, so a space becomes "=20" and "_" becomes "=5F".
// The result therefore decodes the same whether or not underscores are read as spaces.
std::string EncodeQ(std::string_view bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out.push_back(c);
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out.push_back('=');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        }
    }
    return out;
}

// CR LF, a lone CR and a lone LF all come out as CR LF, so the kind of line break is not
// preserved.
std::string EncodeQuotedPrintable(std::string_view bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    constexpr size_t kRoom = 75;  // characters of a line before its soft break "="
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8 + 8);
    size_t lineLength = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == '\r' || byte == '\n') {
            if (byte == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
            out += "\r\n";
            lineLength = 0;
            continue;
        }
        // A space or tab at the end of a line is escaped, because mail transport may strip it
        // there.
        const bool lineEnds = i + 1 == bytes.size() || bytes[i + 1] == '\r' || bytes[i + 1] == '\n';
        bool literal = (byte > ' ' && byte < 127 && byte != '=') ||
                       ((byte == ' ' || byte == '\t') && !lineEnds);
        const size_t width = literal ? 1 : 3;
        // Keeps an escape in one piece: at length 72 its three characters still fit, at 73 the
        // line is broken first.
        if (lineLength + width > kRoom) {
            out += "=\r\n";
            lineLength = 0;
        }
        // A leading dot has a special meaning in SMTP and NNTP, and "From " starts a message in
        // mbox files, so the first character is escaped ("." becomes "=2E"). This must follow the
        // wrapping above, which can itself start a new line; three characters always fit there.
        if (lineLength == 0 && (byte == '.' || (byte == 'F' && bytes.substr(i + 1, 4) == "rom ")))
            literal = false;
        if (literal) {
            out.push_back(static_cast<char>(byte));
            ++lineLength;
        } else {
            out.push_back('=');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
            lineLength += 3;
        }
    }
    return out;
}

}  // namespace message
