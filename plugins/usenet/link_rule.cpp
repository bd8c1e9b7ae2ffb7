#include "plugins/usenet/link_rule.h"

#include <netinet/in.h>

#include <cstdint>
#include <cstring>

namespace usenet {
namespace {

bool IsLocalIpv4(uint32_t address) {  // host byte order
    const uint32_t a = address >> 24;
    const uint32_t b = (address >> 16) & 0xff;
    return a == 127 || a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168) ||
           (a == 169 && b == 254) || address == 0;
}

}  // namespace

bool IsLocalAddress(const sockaddr* address) {
    if (address == nullptr)
        return false;
    if (address->sa_family == AF_INET) {
        sockaddr_in in;
        std::memcpy(&in, address, sizeof(in));
        return IsLocalIpv4(ntohl(in.sin_addr.s_addr));
    }
    if (address->sa_family != AF_INET6)
        return false;
    sockaddr_in6 in6;
    std::memcpy(&in6, address, sizeof(in6));
    const uint8_t* b = in6.sin6_addr.s6_addr;
    static constexpr uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(b, kMappedPrefix, sizeof(kMappedPrefix)) == 0) {
        const uint32_t v4 = (uint32_t{b[12]} << 24) | (uint32_t{b[13]} << 16) |
                            (uint32_t{b[14]} << 8) | uint32_t{b[15]};
        return IsLocalIpv4(v4);
    }
    static constexpr uint8_t kZero[15] = {};
    const bool loopbackOrUnspecified =
        std::memcmp(b, kZero, sizeof(kZero)) == 0 && (b[15] == 1 || b[15] == 0);
    const bool uniqueLocal = (b[0] & 0xfe) == 0xfc;                // fc00::/7
    const bool linkLocal = b[0] == 0xfe && (b[1] & 0xc0) == 0x80;  // fe80::/10
    return loopbackOrUnspecified || uniqueLocal || linkLocal;
}

}  // namespace usenet
