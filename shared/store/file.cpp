/*
 * Implements positioned file access on POSIX descriptors: opening a path yields a File that owns
 * one descriptor and closes it when destroyed. Reads and writes carry their own offset, so no file
 * position is shared and calls need no particular order. Both loop until the whole length is
 * moved, which hides interrupted and partial system calls from the caller.
 */
#include "shared/store/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace store {
namespace {

class PosixFile final : public File {
  public:
    explicit PosixFile(int fd) : fd_(fd) {}
    ~PosixFile() override { ::close(fd_); }

    int64_t ReadAt(int64_t offset, void* data, size_t length) override {
        if (offset < 0) {
            return -1;
        }
        auto* out = static_cast<char*>(data);
        size_t done = 0;
        // One pread may deliver less than asked, so only a zero result means the end of the file.
        // Ten bytes asked at offset 95 of a 100-byte file give 5, then 0, and the answer is 5.
        while (done < length) {
            ssize_t n = ::pread(fd_, out + done, length - done, static_cast<off_t>(offset + done));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return -1;
            }
            if (n == 0) {
                break;  // end of file
            }
            done += static_cast<size_t>(n);
        }
        return static_cast<int64_t>(done);
    }

    int64_t WriteAt(int64_t offset, const void* data, size_t length) override {
        if (offset < 0) {
            return -1;
        }
        const auto* in = static_cast<const char*>(data);
        size_t done = 0;
        while (done < length) {
            ssize_t n = ::pwrite(fd_, in + done, length - done, static_cast<off_t>(offset + done));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                // Bytes written before the error have already changed the file, so they are
                // reported as a short count; -1 means nothing was written.
                return done == 0 ? -1 : static_cast<int64_t>(done);
            }
            if (n == 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        return static_cast<int64_t>(done);
    }

    int64_t Size() override {
        struct stat st;
        if (::fstat(fd_, &st) != 0) {
            return -1;
        }
        return static_cast<int64_t>(st.st_size);
    }

  private:
    int fd_;
};

class PosixFileSystem final : public FileSystem {
  public:
    std::unique_ptr<File> Open(const std::string& path, Mode mode) override {
        int flags = O_RDWR | O_CLOEXEC;
        if (mode == Mode::kCreate) {
            flags |= O_CREAT | O_TRUNC;
        }
        int fd;
        do {
            // New files are owner-only: they hold the user's messages and settings.
            fd = ::open(path.c_str(), flags, 0600);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            return nullptr;
        }
        struct stat st;
        // Opening can also succeed on a device or pipe, where offsets and sizes don't work as the
        // engine needs. No PosixFile owns the descriptor yet, so it is closed by hand.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return nullptr;
        }
        return std::make_unique<PosixFile>(fd);
    }
};

}  // namespace

FileSystem* DefaultFileSystem() {
    // Never deleted, so the pointer stays valid even in destructors that run at process exit.
    static PosixFileSystem* fs = new PosixFileSystem();
    return fs;
}

}  // namespace store
