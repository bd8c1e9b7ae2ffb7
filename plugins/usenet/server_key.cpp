#include "plugins/usenet/server_key.h"

#include "platform/data_protection.h"
#include "shared/message/address_parser.h"

namespace usenet {
namespace {

bool IsUrl(std::u16string_view key) {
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
    if (IsUrl(key))
        return false;
    const size_t lastAt = key.rfind(u'@');
    if (lastAt == std::u16string_view::npos)
        return false;
    const size_t colon = key.find(u':');
    *begin = colon != std::u16string_view::npos && colon < lastAt ? colon + 1 : 0;
    *end = lastAt;
    return true;
}

}  // namespace

std::u16string ComposeServerKey(const ServerAddress& address) {
    std::u16string key;
    if (!address.user.empty())
        key = address.user + u":" + address.password + u"@";
    key += address.host;
    const int port = address.port == 0 ? kDefaultNntpPort : address.port;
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
    if (!platform::UnprotectText(key.substr(begin, end - begin), &clear, error))
        return false;
    std::u16string result(key.substr(0, begin));
    result += clear;
    result += key.substr(end);
    *out = std::move(result);
    return true;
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
    shown += key.substr(end + 1);
    return shown;
}

}  // namespace usenet
