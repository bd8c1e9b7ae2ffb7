/*
 * Builds the header and the body of a news article as the bytes that go over the wire.
 * BuildPostHeader and BuildPostBody are separate calls that have to agree: both follow
 * input.encoding, and the body must be given the code page of the header's context, because the
 * header announces the charset and transfer encoding that the body uses. Header texts go through
 * OneHeaderLine, so a line break in a subject or name cannot start a header line of its own. The
 * body goes through ToWire last, after any encoding.
 */
#include "plugins/usenet/article_post.h"

#include <openssl/rand.h>

#include <cstdio>
#include <ctime>
#include <random>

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

}  // namespace

std::u16string OneHeaderLine(std::u16string_view text) {
    return Flatten(text);
}

std::string OneHeaderLine(std::string_view text) {
    return Flatten(text);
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

std::u16string MessageIdDomain(std::u16string_view from, std::u16string_view serverHost) {
    const size_t open = from.find(u'<');
    // Without a "<" the search must not run: npos + 1 wraps to 0 and would find any ">" in the
    // text.
    const size_t close = open == std::u16string_view::npos ? open : from.find(u'>', open + 1);
    if (close == std::u16string_view::npos)
        return std::u16string(serverHost);
    std::u16string domain(from.substr(open + 1, close - open - 1));
    for (char16_t& c : domain) {
        if (c == u'@')
            c = u'.';
    }
    return domain;
}

std::string BuildPostHeader(const PostInput& input, const PostContext& context) {
    const uint32_t cp = context.codePage;
    // Despite its name, this converts from UTF-16 to bytes of the article's code page.
    auto wide = [cp](std::u16string_view text) { return message::FromWide(text, cp); };
    const std::u16string from = OneHeaderLine(input.from);
    const std::u16string subject = OneHeaderLine(input.subject);
    // Null when the code page has no charset name. The subject then goes out unencoded and the
    // Content-Type line is left out.
    const char* charset = message::CharsetOfCodePage(cp);

    std::string header = "MIME-Version: 1.0\r\n";
    header += "From: " + wide(from) + "\r\n";
    header += "Newsgroups: " + wide(OneHeaderLine(context.groupName)) + "\r\n";
    message::MimeArticle encoder;
    if (input.encoding == PostEncoding::kBase64 && charset != nullptr) {
        header += std::string("Subject: =?") + charset + "?B?" +
                  encoder.EncodeBase64(wide(subject), true) + "?=\r\n";
    } else if (input.encoding == PostEncoding::kQuotedPrintable && charset != nullptr) {
        header += std::string("Subject: =?") + charset + "?Q?" + encoder.EncodeQ(wide(subject)) +
                  "?=\r\n";
    } else {
        // 8-bit, or a code page without a charset name to put into an encoded word.
        header += "Subject: " + wide(subject) + "\r\n";
    }
    header += "Reply-to: " + wide(from) + "\r\n";
    header += "Message-ID: <" + std::to_string(context.idNumber);
    if (!context.idUnique.empty())
        header += "." + context.idUnique;
    header += "@" + wide(OneHeaderLine(MessageIdDomain(from, context.serverHost))) + ">\r\n";
    if (!input.references.empty()) {
        // The references arrive as bytes, unlike the other inputs, so they are flattened as bytes
        // and widened before the common conversion.
        const std::u16string references =
            message::ToWide(OneHeaderLine(std::string_view(input.references)), 0);
        header += "References: " + wide(references) + "\r\n";
    }
    if (!input.commentTo.empty()) {
        message::AddressParser parser;
        header +=
            "X-Comment-To: " + wide(OneHeaderLine(parser.DisplayName(input.commentTo))) + "\r\n";
    }
    if (!input.keywords.empty())
        header += "Keywords: " + wide(OneHeaderLine(input.keywords)) + "\r\n";
    header += "Date: " + wide(OneHeaderLine(context.dateText)) + "\r\n";
    if (charset != nullptr)
        header += std::string("Content-Type: text/plain; charset=") + charset + "\r\n";
    // Depends on the encoding alone, not on the charset as the subject does, since BuildPostBody
    // encodes the body even for a code page without a charset name.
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
    // The empty line that ends the header; the body follows directly.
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
