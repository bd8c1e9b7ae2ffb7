// Shared by the engine's fuzz targets: each input is written to a scratch file that the target
// opens through the engine, as a damaged or hostile file on the device would be.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace store::fuzz {

// A per-process scratch path in /dev/shm when it exists (fast), else in $TMPDIR or /tmp. The
// file is removed when the process exits normally.
inline const std::string& ScratchPath(const char* name) {
    struct Scratch {
        std::string path;
        ~Scratch() { ::unlink(path.c_str()); }
    };
    static Scratch scratch{[name] {
        std::string dir = "/dev/shm";
        if (::access(dir.c_str(), W_OK) != 0) {
            const char* tmp = std::getenv("TMPDIR");
            dir = tmp != nullptr ? tmp : "/tmp";
        }
        return dir + "/" + name + "." + std::to_string(::getpid());
    }()};
    return scratch.path;
}

inline void WriteScratch(const std::string& path, const uint8_t* data, size_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::perror("fuzz scratch file");
        std::abort();
    }
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) {
            std::perror("fuzz scratch write");
            std::abort();
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

// Stops the run when an invariant of the engine does not hold.
inline void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

}  // namespace store::fuzz
