#include "plugins/usenet/article_post.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>

#include "platform/codepage.h"
#include "shared/message/address_parser.h"
#include "shared/message/codepages.h"
#include "shared/message/dates.h"
#include "shared/message/mime_article.h"
#include "shared/message/mime_codecs.h"

namespace usenet {
namespace {

// Replaces each run of CR and LF, however long or mixed, by a single blank: "a\r\n\r\nb" becomes
// "a b". Other characters, blanks included, are kept.
template <typename Char>
std::basic_string<Char> Flatten(std::basic_string_view<Char> text) {
    std::basic_string<Char> out;
    out.reserve(text.size());
    bool inBreak = false;
    for (Char c : text) {
        if (c == Char('\r') || c == Char('\n')) {
            if (!inBreak)
                out.push_back(Char(' '));
            inBreak = true;
        } else {
            out.push_back(c);
            inBreak = false;
        }
    }
    return out;
}

// Bytes to wire lines: every CR LF, lone LF or lone CR ends a line with CR LF, and a line
// that begins with "." gets one more.
std::string ToWire(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 32 + 2);
    bool lineStart = true;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            // Skips the LF of a CR LF pair, which would otherwise count as a second line end and
            // double the spacing of the text.
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
            out += "\r\n";
            lineStart = true;
            continue;
        }
        // In NNTP a line holding only "." ends the article, and the receiver strips one leading
        // dot from other lines. Doubling it keeps the text whole: ".sig" is sent as "..sig".
        // lineStart begins as true so that the very first line is covered.
        if (lineStart && c == '.')
            out.push_back('.');
        out.push_back(c);
        lineStart = false;
    }
    return out;
}

bool IsAscii(std::u16string_view text) {
    for (const char16_t c : text) {
        if (c >= 0x80)
            return false;
    }
    return true;
}

// RFC 2047: an encoded word is at most 75 characters long.
constexpr size_t kMaxEncodedWord = 75;

}  // namespace

std::string EncodedHeaderText(std::u16string_view text, uint32_t codePage) {
    if (IsAscii(text))
        return message::FromWide(text, codePage);
    const char* ownCharset = message::CharsetOfCodePage(codePage);
    // A code page this host cannot convert would be written in another one under its name.
    const bool own = ownCharset != nullptr && platform::CanConvert(codePage) &&
                     message::CodePageHolds(text, codePage);
    const uint32_t wordCodePage = own ? codePage : message::kUtf8CodePage;
    const std::string charset = own ? ownCharset : message::CharsetOfCodePage(wordCodePage);
    const size_t room = kMaxEncodedWord - charset.size() - 7;  // "=?" "?B?" "?="
    const size_t maxBytes = room / 4 * 3;
    std::string out;
    std::string word;  // bytes of the word being filled
    const auto flush = [&] {
        if (word.empty())
            return;
        if (!out.empty())
            out += "\r\n ";
        out += "=?" + charset + "?B?" + message::EncodeBase64(word, true) + "?=";
        word.clear();
    };
    for (size_t i = 0; i < text.size();) {
        // One character at a time (a surrogate pair whole), so no word cuts one in two.
        size_t length = 1;
        if (text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size())
            length = 2;
        const std::string bytes = message::FromWide(text.substr(i, length), wordCodePage);
        if (!word.empty() && word.size() + bytes.size() > maxBytes)
            flush();
        word += bytes;
        i += length;
    }
    flush();
    return out;
}

std::string EncodedAddress(std::u16string_view text, uint32_t codePage) {
    if (IsAscii(text))
        return message::FromWide(text, codePage);
    const size_t open = text.find(u'<');
    const size_t close = open == std::u16string_view::npos ? open : text.find(u'>', open + 1);
    if (close == std::u16string_view::npos)
        return EncodedHeaderText(text, codePage);
    std::u16string_view name = text.substr(0, open);
    while (!name.empty() && name.back() == u' ')
        name.remove_suffix(1);
    while (!name.empty() && name.front() == u' ')
        name.remove_prefix(1);
    if (name.size() >= 2 && name.front() == u'"' && name.back() == u'"')
        name = name.substr(1, name.size() - 2);
    std::string out = EncodedHeaderText(name, codePage);
    if (!out.empty())
        out += " ";
    return out + message::FromWide(text.substr(open, close - open + 1), codePage) +
           message::FromWide(text.substr(close + 1), codePage);
}

bool IsDuplicateAnswer(std::u16string_view answer) {
    if (answer.size() < 3)
        return false;
    const std::u16string_view code = answer.substr(0, 3);
    if (code != u"441" && code != u"435" && code != u"437")
        return false;
    std::u16string lower(answer);
    for (char16_t& c : lower) {
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return lower.find(u"duplicate") != std::u16string::npos;
}

std::u16string OneHeaderLine(std::u16string_view text) {
    return Flatten(text);
}

std::string OneHeaderLine(std::string_view text) {
    return Flatten(text);
}

bool WrittenAsFlowed(std::u16string_view body) {
    size_t start = 0;
    while (start < body.size()) {
        size_t end = body.find(u'\n', start);
        if (end == std::u16string_view::npos)
            end = body.size();
        std::u16string_view line = body.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == u'\r')
            line.remove_suffix(1);
        if (!line.empty() && line != u"-- " && line.back() != u' ')
            return true;  // a hard break after text: written as flowed (or as fixed lines)
    }
    return false;
}

int64_t MessageIdNumberNow() {
    const message::DateTime now = message::NowUtc();
    std::tm fields{};
    // std::tm counts years from 1900 and months from 0, so May 2004 is stored as 104 and 4.
    fields.tm_year = now.year - 1900;
    fields.tm_mon = now.month - 1;
    fields.tm_mday = now.day;
    fields.tm_hour = now.hour;
    fields.tm_min = now.minute;
    fields.tm_sec = now.second;
    fields.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&fields));
}

std::string RandomIdSuffix() {
    unsigned char bytes[4];
    // RAND_bytes returns 1 only on success; otherwise the bytes are not usable and all four are
    // drawn from std::random_device.
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        std::random_device device;
        for (unsigned char& b : bytes)
            b = static_cast<unsigned char>(device());
    }
    // Eight hex digits and the closing NUL. %02x keeps leading zeros, so the length is fixed: the
    // bytes 1, 171, 0, 255 give "01ab00ff".
    char text[9];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

namespace {

// Letters, digits, "-" and "_" in labels joined by single dots: a domain a Message-ID can have.
std::u16string DomainOf(std::u16string_view text) {
    std::u16string out;
    for (char16_t c : text) {
        if (c == u'@')
            c = u'.';
        const bool word = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                          (c >= u'0' && c <= u'9') || c == u'-' || c == u'_';
        if (word)
            out.push_back(c);
        else if (c == u'.' && !out.empty() && out.back() != u'.')
            out.push_back(c);
    }
    while (!out.empty() && out.back() == u'.')
        out.pop_back();
    return out;
}

}  // namespace

std::u16string MessageIdDomain(std::u16string_view from, std::u16string_view serverHost) {
    const size_t open = from.find(u'<');
    const size_t close = open == std::u16string_view::npos ? open : from.find(u'>', open + 1);
    std::u16string domain;
    if (close != std::u16string_view::npos)
        domain = DomainOf(from.substr(open + 1, close - open - 1));
    if (domain.empty())
        domain = DomainOf(serverHost);
    if (domain.empty()) {
        char host[256] = {};
        if (gethostname(host, sizeof host - 1) == 0)
            domain = DomainOf(std::u16string(host, host + std::strlen(host)));
    }
    return domain.empty() ? std::u16string(u"pelorin.invalid") : domain;
}

std::string ArticleDigest(const PostInput& input, const PostContext& context) {
    std::string content;
    const auto add = [&content](std::string_view part) {
        content += std::to_string(part.size()) + ":";
        content += part;
    };
    const auto addWide = [&add](std::u16string_view part) {
        add(std::string_view(reinterpret_cast<const char*>(part.data()), part.size() * 2));
    };
    addWide(context.groupName);
    addWide(context.serverHost);
    addWide(input.from);
    addWide(input.subject);
    addWide(input.body);
    add(input.references);
    addWide(input.commentTo);
    addWide(input.keywords);
    add(std::to_string(static_cast<int32_t>(input.encoding)) + "/" +
        std::to_string(context.codePage));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(content.data(), content.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return std::string();
    std::string hex;
    for (unsigned int i = 0; i < 12 && i < length; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

std::string BuildPostHeader(const PostInput& input, const PostContext& context) {
    const uint32_t cp = context.codePage;
    auto wide = [cp](std::u16string_view text) { return message::FromWide(text, cp); };
    const std::u16string from = OneHeaderLine(input.from);
    const std::u16string subject = OneHeaderLine(input.subject);
    const char* charset = message::CharsetOfCodePage(cp);

    // Header text the code page cannot hold goes out in UTF-8 words instead.
    const bool held = platform::CanConvert(cp) && message::CodePageHolds(subject, cp);
    const char* wordCharset = held ? charset : message::CharsetOfCodePage(message::kUtf8CodePage);
    const uint32_t wordCodePage = held ? cp : message::kUtf8CodePage;

    std::string header = "MIME-Version: 1.0\r\n";
    header += "From: " + EncodedAddress(from, cp) + "\r\n";
    header += "Newsgroups: " + wide(OneHeaderLine(context.groupName)) + "\r\n";
    message::MimeArticle encoder;
    const std::string subjectBytes = message::FromWide(subject, wordCodePage);
    if (input.encoding == PostEncoding::kBase64 && wordCharset != nullptr) {
        header += std::string("Subject: =?") + wordCharset + "?B?" +
                  encoder.EncodeBase64(subjectBytes, true) + "?=\r\n";
    } else if (input.encoding == PostEncoding::kQuotedPrintable && wordCharset != nullptr) {
        header += std::string("Subject: =?") + wordCharset + "?Q?" + encoder.EncodeQ(subjectBytes) +
                  "?=\r\n";
    } else {
        // 8-bit: ASCII as it is, other text as encoded words.
        header += "Subject: " + EncodedHeaderText(subject, cp) + "\r\n";
    }
    header += "Reply-to: " + EncodedAddress(from, cp) + "\r\n";
    header += "Message-ID: <";
    if (!context.idDigest.empty()) {
        header += context.idDigest;
    } else {
        header += std::to_string(context.idNumber);
        if (!context.idUnique.empty())
            header += "." + context.idUnique;
    }
    header += "@" + wide(OneHeaderLine(MessageIdDomain(from, context.serverHost))) + ">\r\n";
    if (!input.references.empty()) {
        const std::u16string references =
            message::ToWide(OneHeaderLine(std::string_view(input.references)), 0);
        header += "References: " + wide(references) + "\r\n";
    }
    if (!input.commentTo.empty()) {
        message::AddressParser parser;
        header += "X-Comment-To: " +
                  EncodedHeaderText(OneHeaderLine(parser.DisplayName(input.commentTo)), cp) +
                  "\r\n";
    }
    if (!input.keywords.empty())
        header += "Keywords: " + EncodedHeaderText(OneHeaderLine(input.keywords), cp) + "\r\n";
    header += "Date: " + wide(OneHeaderLine(context.dateText)) + "\r\n";
    const char* format = context.flowed ? "; format=flowed" : "";
    if (charset != nullptr)
        header += std::string("Content-Type: text/plain; charset=") + charset + format + "\r\n";
    else if (context.flowed)
        header += std::string("Content-Type: text/plain") + format + "\r\n";
    switch (input.encoding) {
        case PostEncoding::kBase64:
            header += "Content-Transfer-Encoding: Base64\r\n";
            break;
        case PostEncoding::kQuotedPrintable:
            header += "Content-Transfer-Encoding: Quoted-Printable\r\n";
            break;
        case PostEncoding::k8Bit:
            header += "Content-Transfer-Encoding: 8bit\r\n";
            break;
    }
    header += "X-Newsreader: Zarvento Pelorin " + wide(OneHeaderLine(context.version)) + "\r\n";
    header += "\r\n";
    return header;
}

std::string BuildPostBody(const PostInput& input, uint32_t codePage) {
    const std::string bytes = message::FromWide(input.body, codePage);
    message::MimeArticle encoder;
    switch (input.encoding) {
        case PostEncoding::kBase64:
            // Encoding has to come before ToWire. Dots doubled earlier would be hidden inside the
            // encoded text, where the receiver could not strip them.
            return ToWire(encoder.EncodeBase64(bytes, false));
        case PostEncoding::kQuotedPrintable:
            // Line by line, each encoded line at most 76 characters (a body written as one
            // encoded line breaks the line limits of articles and is refused or cut on its way).
            return ToWire(message::EncodeQuotedPrintable(bytes));
        case PostEncoding::k8Bit:
            break;
    }
    return ToWire(bytes);
}

}  // namespace usenet
