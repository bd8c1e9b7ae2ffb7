// Network attachment, the stand-in for the handheld's connection manager.
//
// On Linux the host's network is used as it is, so an attachment always succeeds unless a
// test has switched the network off (SimulateNoNetwork) or the environment variable
// PELORIN_NO_NETWORK is set to a non-empty value other than "0". Thread-safe.
#pragma once

#include <cstdint>

namespace platform {

// Held from a successful attachment until ReleaseNetwork; 0 is never a valid handle.
using NetworkHandle = uint32_t;

// Attaches to the work network first when `workFirst`, else to the Internet, and to the
// other one when the first fails; `timeoutMs` bounds each request. Returns 0 when neither
// can be had.
NetworkHandle AttachNetwork(bool workFirst, int timeoutMs);

// Gives an attachment back. 0 and unknown handles are ignored.
void ReleaseNetwork(NetworkHandle handle);

// Number of attachments currently held (for tests that check the release).
int HeldNetworkCount();

// Test switch: while on, every attachment fails.
void SimulateNoNetwork(bool on);

}  // namespace platform
