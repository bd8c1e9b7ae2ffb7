// Whether a connection to a news server is worth compressing. Compression (COMPRESS DEFLATE)
// shrinks text about six times but costs the server a CPU: INN deflates about 10,000
// articles per second, where a fast link carries 60,000 uncompressed. It pays only where the
// link is slower than roughly 15 MB/s, and a server on this machine or on the local network
// is reached faster than that. So by default only servers outside those networks are asked
// for compression; the settings force either way.
#pragma once

#include <sys/socket.h>

namespace usenet {

// Loopback (127.0.0.0/8, ::1), private networks (10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16,
// fc00::/7), link-local (169.254.0.0/16, fe80::/10), the unspecified address, and the IPv4
// forms of these mapped into IPv6 (::ffff:a.b.c.d). False for anything else, including a
// null address or an unknown family.
bool IsLocalAddress(const sockaddr* address);

enum class CompressionChoice {
    kNever,   // NntpNoCompression, or the server's NoCompression
    kAuto,    // only when the server is not local (IsLocalAddress)
    kAlways,  // NntpAlwaysCompress, or the server's AlwaysCompress: local servers too
};

// Whether to ask for compression (when the server offers it) on a link to a peer that is or
// is not local.
inline bool WantCompression(CompressionChoice choice, bool peerIsLocal) {
    return choice == CompressionChoice::kAlways ||
           (choice == CompressionChoice::kAuto && !peerIsLocal);
}

}  // namespace usenet
