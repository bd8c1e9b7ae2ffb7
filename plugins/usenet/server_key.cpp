#include "plugins/usenet/server_key.h"

#include <openssl/crypto.h>

#include "platform/data_protection.h"
#include "shared/message/address_parser.h"

namespace usenet {
namespace {

bool IsUrlText(std::u16string_view key) {
    static constexpr std::u16string_view kHttp = u"http://";
    if (key.size() < kHttp.size())
        return false;
    for (size_t i = 0; i < kHttp.size(); ++i) {
        char16_t c = key[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != kHttp[i])
            return false;
    }
    return true;
}

// Where the password lies in a key, by the same rules as the parse: after the first ":" when
// that comes before the last "@" (else from the start), up to the last "@". False when the
// key has no password part.
bool PasswordSpan(std::u16string_view key, size_t* begin, size_t* end) {
    if (IsUrlText(key))
        return false;
    // The last "@" ends the password, so the password may hold "@" itself: "u:p@q@host" gives
    // begin 2 and end 5, the span "p@q".
    const size_t lastAt = key.rfind(u'@');
    if (lastAt == std::u16string_view::npos)
        return false;
    // A colon behind the last "@" belongs to the port: in "pw@host:119" it is ignored and the span
    // starts at 0.
    const size_t colon = key.find(u':');
    *begin = colon != std::u16string_view::npos && colon < lastAt ? colon + 1 : 0;
    *end = lastAt;
    return true;
}

bool IsControl(char16_t c) {
    return c < 0x20 || c == 0x7F;
}

bool IsBlankOrControl(char16_t c) {
    return IsControl(c) || c == u' ' || c == 0xA0 || c == 0x3000 || (c >= 0x2000 && c <= 0x200B);
}

std::u16string Digits(int value) {
    std::u16string text;
    for (char c : std::to_string(value))
        text.push_back(static_cast<char16_t>(c));
    return text;
}

}  // namespace

bool IsUrlKey(std::u16string_view key) {
    return IsUrlText(key);
}

std::u16string CheckServerFields(const ServerFields& fields, ServerAddress* address) {
    if (fields.host.empty())
        return u"Host: enter the name of the news server.";
    if (IsUrlText(fields.host)) {
        for (char16_t c : fields.host) {
            if (IsBlankOrControl(c))
                return u"Host: the address must not contain blanks.";
        }
        *address = ServerAddress{};
        address->host = fields.host;
        return {};
    }
    for (char16_t c : fields.host) {
        if (c == u':' || c == u',' || c == u'@' || IsBlankOrControl(c))
            return u"Host: the name must not contain \":\", \",\", \"@\" or blanks; enter the "
                   u"port in its own field.";
    }
    for (char16_t c : fields.user) {
        if (c == u':' || c == u'@' || IsControl(c))
            return u"User: the name must not contain \":\" or \"@\".";
    }
    // ":" and "@" are allowed here: the user holds no ":" and the host no "@", so the first colon
    // and the last "@" still delimit the password.
    for (char16_t c : fields.password) {
        if (IsControl(c))
            return u"Password: the password must not contain control characters.";
    }
    // ComposeServerKey writes the password only behind a user, so without one it would be lost
    // silently.
    if (fields.user.empty() && !fields.password.empty())
        return u"Password: a password needs a user name.";
    int port = 0;
    if (!fields.port.empty()) {
        // Five digits keep the sum below at 99999 or less, so it cannot overflow before the range
        // test.
        if (fields.port.size() > 5)
            return u"Port: enter a number from 1 to 65535, or leave it empty for the default.";
        for (char16_t c : fields.port) {
            if (c < u'0' || c > u'9')
                return u"Port: enter a number from 1 to 65535, or leave it empty for the default.";
            port = port * 10 + (c - u'0');
        }
        if (port > 65535)
            return u"Port: enter a number from 1 to 65535, or leave it empty for the default.";
    }
    ServerAddress checked;
    checked.host = fields.host;
    // An empty field and "0" both arrive as 0: with SSL that becomes 563, otherwise it stays 0 and
    // is composed as 119.
    checked.port = port == 0 ? (fields.ssl ? kDefaultNntpsPort : 0) : port;
    checked.ssl = fields.ssl;
    checked.user = fields.user;
    checked.password = fields.password;
    *address = std::move(checked);
    return {};
}

std::u16string PortAfterSslChange(bool ssl) {
    return Digits(ssl ? kDefaultNntpsPort : kDefaultNntpPort);
}

std::u16string ComposeServerKey(const ServerAddress& address) {
    std::u16string key;
    if (!address.user.empty())
        key = address.user + u":" + address.password + u"@";
    key += address.host;
    const int port = address.port == 0 ? kDefaultNntpPort : address.port;
    // With SSL the port is written even when it is 119, so host "news" with port 0 gives
    // "news:119,SSL".
    if (port != kDefaultNntpPort || address.ssl) {
        for (char c : ":" + std::to_string(port))
            key.push_back(static_cast<char16_t>(c));
    }
    if (address.ssl)
        key += u",SSL";
    return key;
}

ServerAddress ParseServerKey(std::u16string_view key) {
    message::AddressParser parser;
    parser.ParseServer(key);
    ServerAddress address;
    address.user = parser.user;
    address.password = parser.password;
    address.host = parser.host;
    address.port = parser.port;
    address.ssl = parser.useSsl;
    return address;
}

bool ProtectServerKey(std::u16string_view key, std::u16string* out, std::string* error) {
    size_t begin = 0;
    size_t end = 0;
    // An empty password ("anna:@host", begin and end both 5) has nothing to seal, and the
    // protected test keeps a second call from sealing twice.
    if (!PasswordSpan(key, &begin, &end) || begin == end ||
        platform::IsProtectedText(key.substr(begin, end - begin))) {
        *out = std::u16string(key);
        return true;
    }
    std::u16string sealed;
    if (!platform::ProtectText(key.substr(begin, end - begin), &sealed, error))
        return false;
    std::u16string result(key.substr(0, begin));
    result += sealed;
    result += key.substr(end);
    *out = std::move(result);
    return true;
}

bool UnprotectServerKey(std::u16string_view key, std::u16string* out, std::string* error) {
    size_t begin = 0;
    size_t end = 0;
    if (!PasswordSpan(key, &begin, &end)) {
        *out = std::u16string(key);
        return true;
    }
    std::u16string clear;
    // Unlike in ProtectServerKey, nothing is tested first: an empty or clear password goes to
    // UnprotectText too, and its answer decides.
    if (!platform::UnprotectText(key.substr(begin, end - begin), &clear, error))
        return false;
    std::u16string result(key.substr(0, begin));
    result += clear;
    result += key.substr(end);
    *out = std::move(result);
    return true;
}

bool SameServerKey(std::u16string_view a, std::u16string_view b) {
    if (a == b)
        return true;
    std::u16string clearA;
    std::u16string clearB;
    std::string why;
    const bool same = UnprotectServerKey(a, &clearA, &why) &&
                      UnprotectServerKey(b, &clearB, &why) && clearA == clearB;
    // The clear passwords do not outlive the comparison.
    for (std::u16string* clear : {&clearA, &clearB})
        OPENSSL_cleanse(clear->data(), clear->size() * sizeof(char16_t));
    return same;
}

std::u16string ServerKeyForDisplay(std::u16string_view key) {
    size_t begin = 0;
    size_t end = 0;
    if (!PasswordSpan(key, &begin, &end))
        return std::u16string(key);
    // Drop the password and the colon before it; a key without a user keeps only the host.
    std::u16string shown(key.substr(0, begin > 0 ? begin - 1 : 0));
    if (!shown.empty())
        shown += u'@';
    // Skips the "@" at `end`, since the line above adds one only behind a user: "anna:pw@news"
    // gives "anna@news", "pw@news" gives "news".
    shown += key.substr(end + 1);
    return shown;
}

}  // namespace usenet
