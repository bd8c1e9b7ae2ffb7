// The engine's file access: positioned reads and writes on one open file. The engine reaches the
// disk only through a FileSystem, so tests can hand it one that fails or shortens chosen calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace store {

// One open file. Not thread-safe; owned by one engine handle.
class File {
  public:
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    virtual ~File() = default;  // closes the file

    // Reads up to `length` bytes at `offset` into `data`. Answers the number of bytes read, which
    // is less than `length` only at the end of the file, or -1 on an error.
    virtual int64_t ReadAt(int64_t offset, void* data, size_t length) = 0;
    // Writes `length` bytes at `offset`, growing the file as needed. Answers the number of bytes
    // written (less than `length` means the write failed part-way), or -1 on an error.
    virtual int64_t WriteAt(int64_t offset, const void* data, size_t length) = 0;
    // The file's size in bytes, or -1 on an error.
    virtual int64_t Size() = 0;
};

class FileSystem {
  public:
    enum class Mode {
        kCreate,     // create or truncate, read-write
        kReadWrite,  // existing file only, read-write
    };
    virtual ~FileSystem() = default;
    // Opens a host path (8-bit, as given). Answers nullptr when the file cannot be opened.
    virtual std::unique_ptr<File> Open(const std::string& path, Mode mode) = 0;
};

// POSIX file descriptors with pread/pwrite. A process-wide object that lives forever.
FileSystem* DefaultFileSystem();

// `fs`, or the default one when null (every engine class takes an optional file system).
inline FileSystem* Resolve(FileSystem* fs) {
    return fs != nullptr ? fs : DefaultFileSystem();
}

// Whole transfers: true only when all `length` bytes were written or read at `offset`.
inline bool WriteAll(File& file, int64_t offset, const void* data, size_t length) {
    return file.WriteAt(offset, data, length) == static_cast<int64_t>(length);
}
inline bool ReadAll(File& file, int64_t offset, void* data, size_t length) {
    return file.ReadAt(offset, data, length) == static_cast<int64_t>(length);
}

}  // namespace store
