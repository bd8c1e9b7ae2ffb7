/*
 * Keeps the password inside a proxy setting encrypted while leaving the rest of the value
 * readable. One helper locates the password and another splices a replacement into its place;
 * protecting, unprotecting and masking for display are all built on these two. Values with no
 * password part pass through unchanged. Writing protects before storing, and reading unprotects
 * what was stored.
 */
#include "shared/settings/http_proxy.h"

#include "platform/data_protection.h"
#include "platform/device.h"

namespace settings {
namespace {

// Where the password lies in a proxy value: after the first ":" of the user part, up to the
// last "@" before the host (the user part follows an optional "scheme://" and the host ends
// at the first "/"). False when the value has no password part.
bool PasswordSpan(std::u16string_view proxy, size_t* begin, size_t* end) {
    size_t start = proxy.find(u"://");
    start = start == std::u16string_view::npos ? 0 : start + 3;
    size_t authorityEnd = proxy.find(u'/', start);
    if (authorityEnd == std::u16string_view::npos)
        authorityEnd = proxy.size();
    const std::u16string_view authority = proxy.substr(start, authorityEnd - start);
    // Taking the last "@" lets the password contain that character.
    const size_t at = authority.rfind(u'@');
    if (at == std::u16string_view::npos)
        return false;
    // Searching only before the "@" keeps a port's colon out: "bob@host:80" has no password. The
    // first colon is used, so later ones belong to the password.
    const size_t colon = authority.substr(0, at).find(u':');
    if (colon == std::u16string_view::npos)
        return false;
    *begin = start + colon + 1;
    *end = start + at;
    return true;
}

std::u16string Replaced(std::u16string_view proxy, size_t begin, size_t end,
                        std::u16string_view password) {
    // The end is exclusive, so the "@" is kept in the tail.
    std::u16string result(proxy.substr(0, begin));
    result += password;
    result += proxy.substr(end);
    return result;
}

}  // namespace

bool ProtectHttpProxy(std::u16string_view proxy, std::u16string* out, std::string* error) {
    size_t begin = 0;
    size_t end = 0;
    // Text that is already protected is left as it is, so passing a stored value through again
    // does not encrypt it twice.
    if (!PasswordSpan(proxy, &begin, &end) || begin == end ||
        platform::IsProtectedText(proxy.substr(begin, end - begin))) {
        *out = std::u16string(proxy);
        return true;
    }
    std::u16string sealed;
    if (!platform::ProtectText(proxy.substr(begin, end - begin), &sealed, error))
        return false;
    *out = Replaced(proxy, begin, end, sealed);
    return true;
}

bool UnprotectHttpProxy(std::u16string_view stored, std::u16string* out, std::string* error) {
    size_t begin = 0;
    size_t end = 0;
    if (!PasswordSpan(stored, &begin, &end)) {
        *out = std::u16string(stored);
        return true;
    }
    std::u16string clear;
    // On failure the output is left untouched, and the caller has the error text to go by.
    if (!platform::UnprotectText(stored.substr(begin, end - begin), &clear, error))
        return false;
    *out = Replaced(stored, begin, end, clear);
    return true;
}

std::u16string HttpProxyForDisplay(std::u16string_view stored) {
    size_t begin = 0;
    size_t end = 0;
    if (!PasswordSpan(stored, &begin, &end) || begin == end)
        return std::u16string(stored);
    // The mask has a fixed length, so it does not reveal how long the password is: "bob:pw@host"
    // shows as "bob:****@host".
    return Replaced(stored, begin, end, u"****");
}

bool IsHttpProxyName(std::u16string_view name) {
    return platform::FoldCase(name) == platform::FoldCase(kHttpProxy.name);
}

bool WriteHttpProxy(SettingsStore* store, std::u16string_view proxy, std::string* error) {
    std::u16string stored;
    // Returning before the write keeps the previous setting and means a password that could not be
    // encrypted is not stored in clear.
    if (!ProtectHttpProxy(proxy, &stored, error))
        return false;
    store->Write(kHttpProxy, stored);
    return true;
}

bool ReadHttpProxy(const SettingsStore& store, std::u16string* proxy, std::string* error) {
    return UnprotectHttpProxy(store.Read(kHttpProxy), proxy, error);
}

}  // namespace settings
