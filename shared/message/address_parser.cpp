/*
 * Reads From texts and server address strings with plain scans over UTF-16 views. Finding a
 * mailbox is strict: MailboxOf collects the candidate in one pass, then checks it against the
 * character rules above it, and any doubt gives an empty string. Finding a name is lenient and
 * accepts any text. ParseServer resets the connection fields and refills them, handing http URLs
 * to UrlHost, while HostOf runs it on a temporary parser, so no caller's fields change.
 * DisplayName and ParseServer write different members and can be called in either order.
 */
#include "shared/message/address_parser.h"

#include <climits>

#include "platform/codepage.h"
#include "shared/message/ascii.h"

namespace message {
namespace {

constexpr std::u16string_view kHttpPrefix = u"http://";
constexpr std::u16string_view kSslSuffix = u"ssl";

bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

std::u16string_view Trim(std::u16string_view text) {
    while (!text.empty() && IsSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The host component of an http URL (after "http://"): the authority up to "/", "?" or "#",
// without user information and port, brackets of an IPv6 literal removed, escapes decoded.
std::u16string UrlHost(std::u16string_view url) {
    // The prefix is cut by length alone, so the caller must have matched it already, in any letter
    // case. The work is done in UTF-8 because percent-escapes stand for bytes, and several of them
    // may form one character.
    std::string rest = platform::Utf16ToUtf8(url.substr(kHttpPrefix.size()));
    std::string authority = rest.substr(0, rest.find_first_of("/?#"));
    // The last "@" counts, so user information that itself holds an "@" is dropped whole.
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        authority.erase(0, at + 1);
    }
    std::string host;
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        // For "[::1]:80" the "]" is at index 4, so 3 characters from index 1 give "::1". Without a
        // "]" everything after the "[" is taken.
        host = authority.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    std::string decoded;
    for (size_t i = 0; i < host.size(); ++i) {
        // An escape needs two hex digits inside the host; otherwise the "%" is kept as it stands.
        // "%41" gives 4 * 16 + 1 = 65, the letter "A".
        if (host[i] == '%' && i + 2 < host.size() && HexValue(host[i + 1]) >= 0 &&
            HexValue(host[i + 2]) >= 0) {
            decoded.push_back(
                static_cast<char>(HexValue(host[i + 1]) * 16 + HexValue(host[i + 2])));
            i += 2;
        } else {
            decoded.push_back(host[i]);
        }
    }
    return platform::Utf8ToUtf16(decoded);
}

// Stops at the first character that is not a digit, so "119,SSL" gives 119 and text without
// leading digits gives 0. The limit is tested after each digit, which keeps the long long itself
// from overflowing on long input.
int LeadingNumber(std::u16string_view text) {
    long long value = 0;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9') {
            break;
        }
        value = value * 10 + (c - u'0');
        if (value > INT_MAX) {
            return INT_MAX;
        }
    }
    return static_cast<int>(value);
}

std::u16string NameOf(std::u16string_view from) {
    const size_t angle = from.find(u'<');
    if (angle == std::u16string_view::npos) {
        return std::u16string(from);
    }
    std::u16string_view name = Trim(from.substr(0, angle));
    if (!name.empty() && name.front() == u'"') {
        name.remove_prefix(1);
    }
    // Emptiness is tested again because a name of one lone quote has just lost its only character.
    if (!name.empty() && name.back() == u'"') {
        name.remove_suffix(1);
    }
    if (!name.empty()) {
        return std::u16string(name);
    }
    std::u16string_view whole = Trim(from);
    if (!whole.empty() && whole.front() == u'<') {
        whole.remove_prefix(1);
    }
    if (!whole.empty() && whole.back() == u'>') {
        whole.remove_suffix(1);
    }
    return std::u16string(whole);
}

bool IsControl(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// A character of an atom (RFC 5322 atext; non-ASCII letters as RFC 6532 allows), or a dot.
bool IsDotAtomChar(char16_t c) {
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
        return true;
    // Judged per UTF-16 unit, so both halves of a surrogate pair pass, while C1 controls and the
    // separators U+2028 and U+2029 do not.
    if (c >= 0x80)
        return !IsControl(c);
    return std::u16string_view(u".!#$%&'*+-/=?^_`{|}~").find(c) != std::u16string_view::npos;
}

bool IsDotAtom(std::u16string_view text) {
    for (const char16_t c : text) {
        if (!IsDotAtomChar(c))
            return false;
    }
    // The loop accepts empty text, so this test is what refuses "@d" and "c@".
    return !text.empty();
}

// "[...]" holding printable ASCII other than "[", "]" and "\".
bool IsDomainLiteral(std::u16string_view text) {
    if (text.size() < 3 || text.front() != u'[' || text.back() != u']')
        return false;
    for (const char16_t c : text.substr(1, text.size() - 2)) {
        if (c <= 0x20 || c >= 0x7F || c == u'[' || c == u']' || c == u'\\')
            return false;
    }
    return true;
}

// Unlike Trim, this leaves CR and LF in place, so that a line break at the edge of a mailbox is
// refused by the later checks instead of being silently removed.
std::u16string_view TrimBlanks(std::u16string_view text) {
    while (!text.empty() && (text.front() == u' ' || text.front() == u'\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\t'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

std::u16string AddressParser::MailboxOf(std::u16string_view from) {
    std::u16string outside;  // the first mailbox without its comments
    std::u16string angle;    // what stands between its angle brackets
    bool inAngle = false, haveAngle = false, quoted = false;
    int commentDepth = 0;
    for (size_t i = 0; i < from.size() && !haveAngle; ++i) {
        const char16_t c = from[i];
        std::u16string& out = inAngle ? angle : outside;
        if (quoted) {
            // Both characters of a quoted pair are copied here, so an escaped quote does not end
            // the string. A backslash at the very end leaves the string open, and the value is
            // refused after the loop.
            if (c == u'\\' && i + 1 < from.size()) {
                out += c;
                out += from[++i];
            } else {
                out += c;
                quoted = c != u'"';
            }
        } else if (commentDepth > 0) {
            // Skips the escaped character, so "\)" does not close the comment. The index may step
            // past the end; the loop condition then stops, with the depth still above 0.
            if (c == u'\\')
                ++i;
            else if (c == u'(')
                ++commentDepth;
            else if (c == u')')
                --commentDepth;
        } else if (c == u'"') {
            quoted = true;
            out += c;
        } else if (c == u'(') {
            commentDepth = 1;
        } else if (c == u'<') {
            if (inAngle)
                return {};
            inAngle = true;
        } else if (c == u'>') {
            if (!inAngle)
                return {};
            haveAngle = true;
        } else if (c == u',' && !inAngle) {
            // In "Roe, Jane <c@d>" the unquoted comma ends the scan with only "Roe" collected, so
            // the result is empty. Inside the brackets a comma is kept, since a source route may
            // hold one.
            break;
        } else {
            out += c;
        }
    }
    if (quoted || commentDepth > 0 || (inAngle && !haveAngle))
        return {};
    // The view points into the local strings above, so the result must be copied before returning.
    std::u16string_view candidate = TrimBlanks(haveAngle ? angle : outside);
    // An obsolete source route ("<@relay,@relay:c@d>") is dropped.
    if (haveAngle && !candidate.empty() && candidate.front() == u'@') {
        const size_t colon = candidate.find(u':');
        if (colon == std::u16string_view::npos)
            return {};
        candidate.remove_prefix(colon + 1);
    }
    // Finding an "@" also proves the candidate is not empty, which front() needs. The split is at
    // the first "@"; a second one fails IsDotAtom for the domain.
    const size_t at = candidate.find(u'@');
    if (at == std::u16string_view::npos || candidate.front() == u'-')
        return {};
    const std::u16string_view local = candidate.substr(0, at);
    const std::u16string_view domain = candidate.substr(at + 1);
    if (!IsDotAtom(local) || !(IsDotAtom(domain) || IsDomainLiteral(domain)))
        return {};
    return std::u16string(candidate);
}

// The reference is to the member, so the next call on the same parser changes the text it refers
// to.
const std::u16string& AddressParser::DisplayName(std::u16string_view from) {
    displayName = NameOf(from);
    return displayName;
}

void AddressParser::ParseServer(std::u16string_view address) {
    user.clear();
    password.clear();
    host.clear();
    port = 0;
    useSsl = false;
    // Lowering keeps the length and serves comparisons only; the fields are cut from `address`, so
    // the password keeps its case.
    const std::u16string lower = LowerAscii(address);
    if (lower.compare(0, kHttpPrefix.size(), kHttpPrefix) == 0) {
        host = UrlHost(address);
        return;
    }
    const size_t lastAt = address.rfind(u'@');
    if (lastAt == std::u16string_view::npos) {
        host = std::u16string(address);
    } else {
        // For "u:p@ss@h:119,SSL" the first ":" is at 1 and the last "@" at 6: user "u", password
        // "p@ss", host "h:119,SSL". Without a ":" before that "@", the user stays empty and the
        // password takes all of it.
        const size_t colon = address.find(u':');
        size_t restStart = 0;
        if (colon != std::u16string_view::npos && colon < lastAt) {
            user = std::u16string(address.substr(0, colon));
            restStart = colon + 1;
        }
        password = std::u16string(address.substr(restStart, lastAt - restStart));
        host = std::u16string(address.substr(lastAt + 1));
    }
    const size_t portColon = host.find(u':');
    if (portColon != std::u16string::npos) {
        // The port must be read before the host is cut, since its digits stand in the part that
        // erase removes.
        port = LeadingNumber(std::u16string_view(host).substr(portColon + 1));
        host.erase(portColon);
        useSsl =
            lower.find(u',') != std::u16string::npos && lower.size() >= kSslSuffix.size() &&
            lower.compare(lower.size() - kSslSuffix.size(), kSslSuffix.size(), kSslSuffix) == 0;
    }
}

std::u16string AddressParser::HostOf(std::u16string_view address) {
    AddressParser parser;
    parser.ParseServer(address);
    return parser.host;
}

}  // namespace message
