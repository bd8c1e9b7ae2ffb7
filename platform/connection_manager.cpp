/*
 * Hands out numbered handles for the host's network and remembers which are still held; no
 * connection is opened here. One mutex guards the counter, the set and the test switch.
 */
#include "platform/connection_manager.h"

#include <cstdlib>
#include <mutex>
#include <set>

namespace platform {
namespace {

std::mutex gMutex;
std::set<NetworkHandle> gHeld;
NetworkHandle gNext = 1;
bool gSimulatedOff = false;

// Call with gMutex held. The test switch wins over the variable, where only the exact text "0" or
// an empty value leaves the network on; "00" turns it off.
bool NetworkOff() {
    if (gSimulatedOff)
        return true;
    const char* env = std::getenv("PELORIN_NO_NETWORK");
    return env != nullptr && env[0] != '\0' && !(env[0] == '0' && env[1] == '\0');
}

}  // namespace

NetworkHandle AttachNetwork(bool /*workFirst*/, int /*timeoutMs*/) {
    std::lock_guard<std::mutex> lock(gMutex);
    // Work network and Internet are the same host network here: both requests succeed or
    // fail together.
    if (NetworkOff())
        return 0;
    NetworkHandle handle = gNext++;
    // The unsigned counter wraps to 0 after 4294967295, and 0 means failure.
    if (gNext == 0)
        gNext = 1;
    gHeld.insert(handle);
    return handle;
}

void ReleaseNetwork(NetworkHandle handle) {
    std::lock_guard<std::mutex> lock(gMutex);
    gHeld.erase(handle);
}

int HeldNetworkCount() {
    std::lock_guard<std::mutex> lock(gMutex);
    return static_cast<int>(gHeld.size());
}

void SimulateNoNetwork(bool on) {
    std::lock_guard<std::mutex> lock(gMutex);
    gSimulatedOff = on;
}

}  // namespace platform
