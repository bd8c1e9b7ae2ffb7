// Device paths and wildcard patterns from arbitrary text: a path never leaves the root, and
// matching never crashes or runs away.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/device.h"

namespace {
std::string gRoot;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/pelorin-fuzz-paths-XXXXXX";
    // mkdtemp replaces the X characters in place, so the array must be writable and afterwards
    // holds the folder's real name.
    if (mkdtemp(pattern) == nullptr)
        abort();
    platform::SetDeviceRoot(pattern);
    gRoot = platform::DeviceRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text;
    // Two bytes make one character, low byte first: 41 00 becomes "A". An odd last byte is
    // dropped.
    for (size_t i = 0; i + 1 < size; i += 2) {
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
    const std::string host = platform::HostPath(text);
    // The added slash keeps a sibling such as the root's name plus "x" from passing as inside.
    const bool inside = host == gRoot || host.compare(0, gRoot.size() + 1, gRoot + "/") == 0;
    if (!inside || host.find("/../") != std::string::npos ||
        (host.size() >= 3 && host.compare(host.size() - 3, 3, "/..") == 0)) {
        std::fprintf(stderr, "escaped the root: %s\n", host.c_str());
        abort();
    }
    // The modulus is size + 1, so either half may be empty: three characters starting with "A"
    // (65) give 65 % 4 = 1.
    const size_t cut = text.empty() ? 0 : text[0] % (text.size() + 1);
    platform::MatchWildcard(std::u16string_view(text).substr(0, cut),
                            std::u16string_view(text).substr(cut));
    platform::FindFiles(text);
    return 0;
}
