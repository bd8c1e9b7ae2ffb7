// The screen-variant finder on arbitrary files: never reads outside the file, and an offset it
// answers always lies inside it, right after the tag.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/hires.h"

namespace {
std::string gFile;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/pelorin-fuzz-elf-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0)
        abort();
    close(fd);
    gFile = pattern;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(gFile.c_str(), "wb");
    if (f == nullptr)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    uint64_t offset = 0;
    if (platform::FindHiResAwareOffset(gFile, &offset)) {
        if (offset < platform::kHiResAwareTagSize || offset + 2 > size ||
            std::memcmp(data + offset - platform::kHiResAwareTagSize, "HI_RES_AWARE", 12) != 0) {
            abort();
        }
    }
    return 0;
}
