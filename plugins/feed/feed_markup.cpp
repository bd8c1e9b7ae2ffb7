/*
 * Text helpers for the markup inside feeds: they decode character data and attribute values,
 * escape text for HTML and make relative links absolute. DecodeXmlText cuts its input at CDATA
 * sections and passes what lies between them to AppendDecoded, which AttributeValue uses as well;
 * the ReferenceBytes argument decides what a numeric reference turns into. AbsoluteLinks walks the
 * start tags of a piece of HTML and sends relative href and src values to ResolveUrl, which splits
 * both URLs with ParseUri and joins the outcome with Recompose. Malformed markup is not reported
 * as an error but carried on as text. No state is kept between calls.
 */
#include "plugins/feed/feed_markup.h"

#include <cstdint>
#include <vector>

#include "shared/message/ascii.h"

namespace feed {

namespace {

constexpr std::string_view kCdataOpen = "<![CDATA[";
constexpr std::string_view kCdataClose = "]]>";
// The longest reference that is decoded ("&#x10FFFF;" plus room): anything longer is text.
constexpr size_t kMaxReferenceLength = 12;

bool IsAsciiAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (message::LowerAscii(a[i]) != message::LowerAscii(b[i]))
            return false;
    }
    return true;
}

// Expects a code point that NumericReference has accepted: at most 0x10FFFF and no surrogate, as
// nothing is checked here. The ranges give one to four bytes; 0xE9 becomes C3 A9 and 0x20AC
// becomes E2 82 AC.
void AppendUtf8(uint32_t code, std::string* out) {
    if (code < 0x80) {
        out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (code >> 6)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (code >> 12)));
        out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (code >> 18)));
        out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// The code point of "#65" or "#x41"; false for anything else or a number that is no character.
bool NumericReference(std::string_view name, uint32_t* code) {
    if (name.size() < 2 || name[0] != '#')
        return false;
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    // Refuses "#x", which has the hex mark but no digits; a lone "#" is already refused by the
    // length check.
    if (digits.empty())
        return false;
    uint32_t value = 0;
    for (const char c : digits) {
        uint32_t digit;
        if (IsAsciiDigit(c))
            digit = static_cast<uint32_t>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else
            return false;
        value = value * (hex ? 16 : 10) + digit;
        // Checked after each digit, so a long run of digits cannot overflow: value is at most
        // 0x10FFFF before a step, and 0x10FFFF * 16 + 15 still fits in 32 bits.
        if (value > 0x10FFFF)
            return false;
    }
    // Zero and the surrogate range are numbers without a character; AppendUtf8 would turn a
    // surrogate into invalid UTF-8.
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF))
        return false;
    *code = value;
    return true;
}

// Appends the text of the reference `name` (between "&" and ";"); false when it is none that
// is decoded here.
bool AppendReference(std::string_view name, ReferenceBytes references, std::string* out) {
    // The five names XML predefines, compared with letter case. Other names, such as HTML's
    // "nbsp", are not decoded, and the caller leaves them as written.
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& [entity, c] : kEntities) {
        if (name == entity) {
            out->push_back(c);
            return true;
        }
    }
    uint32_t code = 0;
    if (!NumericReference(name, &code))
        return false;
    if (references == ReferenceBytes::kUtf8) {
        AppendUtf8(code, out);
        return true;
    }
    // In single-byte text the number is used as the byte itself, with no mapping through a
    // charset: "&#233;" becomes the byte 0xE9. "&#8212;" has no such byte and stays in the text as
    // a reference.
    if (code > 0xFF)
        return false;
    out->push_back(static_cast<char>(code));
    return true;
}

// Character data without CDATA sections: references decoded.
void AppendDecoded(std::string_view text, ReferenceBytes references, std::string* out) {
    size_t i = 0;
    while (i < text.size()) {
        const size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) {
            out->append(text.substr(i));
            return;
        }
        out->append(text.substr(i, amp - i));
        const size_t semicolon = text.find(';', amp + 1);
        // The distance runs from "&" to ";", which is 9 for "&#x10FFFF;". A semicolon farther away
        // than the limit is taken as unrelated punctuation, and the "&" as plain text.
        if (semicolon != std::string_view::npos && semicolon - amp <= kMaxReferenceLength &&
            AppendReference(text.substr(amp + 1, semicolon - amp - 1), references, out)) {
            // Continues behind the reference, so decoded output is never decoded again: "&amp;lt;"
            // gives "&lt;", not "<".
            i = semicolon + 1;
        } else {
            // Only the "&" is given up, and the scan resumes right after it, so a reference hidden
            // behind a stray ampersand is still found: "&x&lt;" gives "&x<".
            out->push_back('&');
            i = amp + 1;
        }
    }
}

// ---- URLs -------------------------------------------------------------------------------

struct Uri {
    std::string scheme;  // without ":"
    // The has flags tell an absent part from an empty one: "a?" has an empty query and keeps its
    // "?" in Recompose, "a" has none. ResolveUrl also needs the difference to decide whether the
    // base's query applies.
    bool hasAuthority = false;
    std::string authority;
    std::string path;
    bool hasQuery = false;
    std::string query;
    bool hasFragment = false;
    std::string fragment;
};

Uri ParseUri(std::string_view text) {
    Uri uri;
    if (HasScheme(text)) {
        const size_t colon = text.find(':');
        uri.scheme = std::string(text.substr(0, colon));
        text.remove_prefix(colon + 1);
    }
    const size_t hash = text.find('#');
    if (hash != std::string_view::npos) {
        uri.hasFragment = true;
        uri.fragment = std::string(text.substr(hash + 1));
        text = text.substr(0, hash);
    }
    const size_t question = text.find('?');
    if (question != std::string_view::npos) {
        uri.hasQuery = true;
        uri.query = std::string(text.substr(question + 1));
        text = text.substr(0, question);
    }
    if (text.substr(0, 2) == "//") {
        text.remove_prefix(2);
        const size_t slash = text.find('/');
        uri.hasAuthority = true;
        uri.authority = std::string(text.substr(0, slash));
        // Without a slash after the host, the authority takes the whole rest and the path stays
        // empty.
        text = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
    }
    uri.path = std::string(text);
    return uri;
}

// RFC 3986 section 5.2.4.
std::string RemoveDotSegments(std::string_view input) {
    // Used as a stack: "." adds nothing and ".." removes the segment before it, or does nothing
    // when none is left, so a path cannot climb above its root. "/a/b/../c" becomes "/a/c".
    std::vector<std::string_view> segments;
    const bool absolute = !input.empty() && input[0] == '/';
    std::string_view rest = absolute ? input.substr(1) : input;
    // Set when the last segment is a dot segment, which names a directory: "/a/b/.." becomes
    // "/a/", not "/a".
    bool trailingSlash = false;
    while (true) {
        const size_t slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        const bool last = slash == std::string_view::npos;
        if (segment == ".") {
            trailingSlash = last;
        } else if (segment == "..") {
            if (!segments.empty())
                segments.pop_back();
            trailingSlash = last;
        } else {
            // Empty segments are kept. The one after a final slash is what brings "/a/" out
            // unchanged.
            segments.push_back(segment);
            trailingSlash = false;
        }
        if (last)
            break;
        rest.remove_prefix(slash + 1);
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < segments.size(); ++i) {
        if (i > 0)
            out += '/';
        out.append(segments[i]);
    }
    // With no segments left, an absolute path is already "/"; another slash would turn "/a/.."
    // into "//", which reads as the start of an authority.
    if (trailingSlash && !segments.empty())
        out += '/';
    return out;
}

// The reverse of ParseUri: parts are joined as they stand, without escaping, and the separators
// follow the has flags.
std::string Recompose(const Uri& uri) {
    std::string out;
    if (!uri.scheme.empty())
        out += uri.scheme + ":";
    if (uri.hasAuthority)
        out += "//" + uri.authority;
    out += uri.path;
    if (uri.hasQuery)
        out += "?" + uri.query;
    if (uri.hasFragment)
        out += "#" + uri.fragment;
    return out;
}

// Whether an href or src value is to be resolved: not empty, not a fragment, not absolute.
bool IsRelativeLink(std::string_view value) {
    value = message::TrimBlanks(value);
    // A value such as "//host/x" counts as relative too, because it still lacks a scheme, while
    // "mailto:x" has one and is left alone.
    return !value.empty() && value[0] != '#' && !HasScheme(value);
}

}  // namespace

// Compares exactly, so charset must already be in lower case, the form DocumentCharset returns.
// Any other name selects single bytes.
ReferenceBytes ReferenceBytesFor(std::string_view charset) {
    return charset == "utf-8" || charset == "utf8" ? ReferenceBytes::kUtf8
                                                   : ReferenceBytes::kSingleByte;
}

std::string DecodeXmlText(std::string_view raw, ReferenceBytes references) {
    std::string out;
    // Decoding never lengthens the text: the shortest reference has four bytes and a character
    // takes at most four, so this one reservation is enough.
    out.reserve(raw.size());
    size_t i = 0;
    while (i < raw.size()) {
        const size_t open = raw.find(kCdataOpen, i);
        if (open == std::string_view::npos) {
            AppendDecoded(raw.substr(i), references, &out);
            break;
        }
        // The text before a section is decoded on its own, so a reference cannot begin outside the
        // section and end inside it.
        AppendDecoded(raw.substr(i, open - i), references, &out);
        const size_t start = open + kCdataOpen.size();
        const size_t close = raw.find(kCdataClose, start);
        if (close == std::string_view::npos) {
            out.append(raw.substr(start));  // an unterminated section runs to the end
            break;
        }
        // Section content is copied undecoded: "&amp;<![CDATA[&amp;]]>" gives "&&amp;".
        out.append(raw.substr(start, close - start));
        i = close + kCdataClose.size();
    }
    return out;
}

// Reads name and value pairs from left to right and returns the first match, ignoring letter case.
// Quoted values are stepped over whole, so title="href=x" does not yield an href. A missing
// attribute gives nullopt; a name without "=" gives an empty string.
std::optional<std::string> AttributeValue(std::string_view attributes, std::string_view name,
                                          ReferenceBytes references) {
    size_t i = 0;
    const size_t n = attributes.size();
    while (i < n) {
        while (i < n && (message::IsBlankAscii(attributes[i]) || attributes[i] == '/'))
            ++i;
        const size_t nameStart = i;
        while (i < n && !message::IsBlankAscii(attributes[i]) && attributes[i] != '=' &&
               attributes[i] != '/')
            ++i;
        const std::string_view attribute = attributes.substr(nameStart, i - nameStart);
        // j looks ahead past blanks for a "=", while i stays at the end of the name. Without a
        // value the next round goes on from i, so in "a href=x" the word "a" does not swallow the
        // next name.
        size_t j = i;
        while (j < n && message::IsBlankAscii(attributes[j]))
            ++j;
        std::string_view value;
        bool hasValue = false;
        if (j < n && attributes[j] == '=') {
            ++j;
            while (j < n && message::IsBlankAscii(attributes[j]))
                ++j;
            if (j < n && (attributes[j] == '"' || attributes[j] == '\'')) {
                const char quote = attributes[j];
                const size_t close = attributes.find(quote, j + 1);
                // Without a closing quote the value runs to the end of the attributes, and the
                // scan ends with it.
                const size_t end = close == std::string_view::npos ? n : close;
                value = attributes.substr(j + 1, end - j - 1);
                i = end == n ? n : end + 1;
            } else {
                const size_t start = j;
                // An unquoted value ends at a blank only, not at "/", so that href=/a/b is read in
                // full.
                while (j < n && !message::IsBlankAscii(attributes[j]))
                    ++j;
                value = attributes.substr(start, j - start);
                i = j;
            }
            hasValue = true;
        }
        if (!attribute.empty() && EqualsIgnoringCase(attribute, name)) {
            std::string decoded;
            if (hasValue)
                AppendDecoded(value, references, &decoded);
            return decoded;
        }
        if (attribute.empty() && !hasValue && i < n)
            ++i;  // a stray "=" or quote: step over it
    }
    return std::nullopt;
}

// The result fits into element text and double-quoted attribute values; an apostrophe is copied as
// it is. The input must be plain text: markup that is already escaped gets escaped again, "&lt;"
// becoming "&amp;lt;".
std::string EscapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// True for a letter followed by letters, digits, "+", "-" or "." up to a colon. "a/b:c" has no
// scheme because the slash comes first. What follows the colon is not examined, so "host:80"
// counts as having one.
bool HasScheme(std::string_view reference) {
    if (reference.empty() || !IsAsciiAlpha(reference[0]))
        return false;
    for (size_t i = 1; i < reference.size(); ++i) {
        const char c = reference[i];
        if (c == ':')
            return true;
        if (!IsAsciiAlpha(c) && !IsAsciiDigit(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return false;
}

std::string ResolveUrl(std::string_view base, std::string_view reference) {
    reference = message::TrimBlanks(reference);
    base = message::TrimBlanks(base);
    // An absolute reference needs no base, and a base without a scheme cannot complete anything.
    // In both cases the trimmed reference is returned with its dot segments untouched.
    if (HasScheme(reference) || !HasScheme(base))
        return std::string(reference);
    const Uri b = ParseUri(base);
    const Uri r = ParseUri(reference);
    Uri t;
    t.scheme = b.scheme;
    // The fragment comes from the reference alone; one in the base is dropped.
    t.hasFragment = r.hasFragment;
    t.fragment = r.fragment;
    if (r.hasAuthority) {
        t.hasAuthority = true;
        t.authority = r.authority;
        t.path = RemoveDotSegments(r.path);
        t.hasQuery = r.hasQuery;
        t.query = r.query;
        return Recompose(t);
    }
    t.hasAuthority = b.hasAuthority;
    t.authority = b.authority;
    if (r.path.empty()) {
        t.path = b.path;
        // An empty path means the base document itself, so the base's query is kept unless the
        // reference brings its own: "#f" keeps it, "?x" replaces it.
        t.hasQuery = r.hasQuery || b.hasQuery;
        t.query = r.hasQuery ? r.query : b.query;
        return Recompose(t);
    }
    // From here on the reference has a path of its own, and the base's query no longer applies.
    t.hasQuery = r.hasQuery;
    t.query = r.query;
    if (r.path[0] == '/') {
        t.path = RemoveDotSegments(r.path);
        return Recompose(t);
    }
    std::string merged;
    if (b.hasAuthority && b.path.empty()) {
        merged = "/" + r.path;
    } else {
        // The reference replaces what follows the base path's last slash: "/a/b" with "../c"
        // merges to "/a/../c", which is then reduced to "/c".
        const size_t slash = b.path.rfind('/');
        merged =
            (slash == std::string::npos ? std::string() : b.path.substr(0, slash + 1)) + r.path;
    }
    t.path = RemoveDotSegments(merged);
    return Recompose(t);
}

// Copies the HTML through and rewrites only relative href and src values inside start tags;
// spacing, quotes and other attributes come out as written. A base without a scheme returns the
// input unchanged.
std::string AbsoluteLinks(std::string_view html, std::string_view base) {
    if (!HasScheme(message::TrimBlanks(base)))
        return std::string(html);
    std::string out;
    out.reserve(html.size());
    size_t i = 0;
    while (i < html.size()) {
        const size_t open = html.find('<', i);
        if (open == std::string_view::npos || open + 1 >= html.size()) {
            out.append(html.substr(i));
            break;
        }
        out.append(html.substr(i, open - i));
        const size_t close = html.find('>', open + 1);
        // Closing tags, comments, declarations and a bare "<" in text fail the letter test. Just
        // the "<" is copied, and the search goes on behind it.
        if (!IsAsciiAlpha(html[open + 1]) || close == std::string_view::npos) {
            out.push_back('<');
            i = open + 1;
            continue;
        }
        // One start tag: its attribute values are copied, href and src resolved.
        const std::string_view tag = html.substr(open, close - open);
        // tag still begins with "<" but leaves out the ">", which is written after the attribute
        // loop.
        size_t k = 1;
        while (k < tag.size() && !message::IsBlankAscii(tag[k]))
            ++k;
        out.append(tag.substr(0, k));
        while (k < tag.size()) {
            // Includes the blanks before the name, so copying from here keeps the spacing;
            // attrStart marks the bare name used for the comparison.
            const size_t nameStart = k;
            while (k < tag.size() && message::IsBlankAscii(tag[k]))
                ++k;
            const size_t attrStart = k;
            while (k < tag.size() && !message::IsBlankAscii(tag[k]) && tag[k] != '=')
                ++k;
            const std::string_view attribute = tag.substr(attrStart, k - attrStart);
            size_t m = k;
            while (m < tag.size() && message::IsBlankAscii(tag[m]))
                ++m;
            if (m >= tag.size() || tag[m] != '=') {
                out.append(tag.substr(nameStart, k - nameStart));
                if (k == attrStart && k < tag.size())
                    out.push_back(tag[k++]);
                continue;
            }
            ++m;
            while (m < tag.size() && message::IsBlankAscii(tag[m]))
                ++m;
            char quote = '\0';
            size_t valueStart = m;
            // The bytes from valueEnd to after are the closing quote, or nothing when the value is
            // unquoted or its quote is never closed. They are copied after the value, whichever
            // way it was written.
            size_t valueEnd;
            size_t after;
            if (m < tag.size() && (tag[m] == '"' || tag[m] == '\'')) {
                quote = tag[m];
                valueStart = m + 1;
                const size_t q = tag.find(quote, valueStart);
                valueEnd = q == std::string_view::npos ? tag.size() : q;
                after = q == std::string_view::npos ? tag.size() : q + 1;
            } else {
                valueEnd = valueStart;
                while (valueEnd < tag.size() && !message::IsBlankAscii(tag[valueEnd]))
                    ++valueEnd;
                after = valueEnd;
            }
            const std::string_view value = tag.substr(valueStart, valueEnd - valueStart);
            // Copies blanks, name, "=" and the opening quote in one piece, so that only the value
            // itself can differ.
            out.append(tag.substr(nameStart, valueStart - nameStart));
            if ((EqualsIgnoringCase(attribute, "href") || EqualsIgnoringCase(attribute, "src")) &&
                IsRelativeLink(value)) {
                // The value is resolved without decoding its references, so an "&amp;" in a query
                // stays escaped in the output.
                std::string resolved = ResolveUrl(base, value);
                if (quote != '\0') {
                    // The old value cannot contain its own quote character, but the base can.
                    // Copied raw, it would end the attribute early.
                    for (const char c : resolved) {
                        if (c == quote)
                            out += quote == '"' ? "&quot;" : "&#39;";
                        else
                            out += c;
                    }
                } else {
                    out += resolved;
                }
            } else {
                out.append(value);
            }
            out.append(tag.substr(valueEnd, after - valueEnd));
            k = after;
        }
        out.push_back('>');
        i = close + 1;
    }
    return out;
}

}  // namespace feed
