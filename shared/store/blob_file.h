// BlobFile: byte strings of any length appended one after another and addressed by the file
// offset at which each was written (its blob offset; the first string of a file is at 16).
// Strings are never changed or removed in place. Nothing is cached. Single user: one thread per
// handle, no locks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shared/store/file.h"
#include "shared/store/format.h"
#include "shared/store/status.h"

namespace store {

class BlobFile {
  public:
    // Creates (or truncates) `path` with the 16-byte header and closes it. kCannotCreate,
    // kWriteFailed.
    static StoreStatus Create(const std::string& path, FileSystem* fs = nullptr);
    // Opens read-write; appends continue at the end of the file. kCannotOpen; kReadFailed when the
    // file is shorter than its header; kBadMark. On failure `*out` is reset.
    static StoreStatus Open(const std::string& path, std::unique_ptr<BlobFile>* out,
                            FileSystem* fs = nullptr);

    BlobFile(const BlobFile&) = delete;
    BlobFile& operator=(const BlobFile&) = delete;
    ~BlobFile() = default;

    // Stores `length` bytes of `data` (callers storing text include its NUL) and gives its blob
    // offset. kWriteFailed when a write is short, the length is negative or the file would pass
    // 2 GB (blob offsets are 32-bit); the append position then stays, so the next append
    // overwrites what a failed one left.
    StoreStatus Append(const void* data, int32_t length, int32_t* blobOffset);
    // The buffer size Read needs for the string at `blobOffset`: its length plus 1. kReadFailed
    // when no whole string is stored there (offset before the first string or past the end, a
    // negative length, data running past the end of the file).
    StoreStatus Size(int32_t blobOffset, int32_t* size);
    // Copies the string into `buffer` and stores a NUL behind it (also for an empty string).
    // `capacity` is the buffer's size; kReadFailed when it is below Size() or the string is
    // damaged as for Size.
    StoreStatus Read(int32_t blobOffset, void* buffer, int32_t capacity);
    // Convenience: the string's bytes (without the extra NUL) into `*data`.
    StoreStatus Read(int32_t blobOffset, std::string* data);

    // Where the next string will be stored.
    int64_t AppendPosition() const { return appendPosition_; }
    // Closes the file; the handle answers kCannotOpen afterwards.
    StoreStatus Close();

  private:
    BlobFile() = default;
    StoreStatus StoredLength(int32_t blobOffset, int32_t* length);

    std::unique_ptr<File> file_;
    int64_t appendPosition_ = 0;
};

// LegacyContainer: a block-chained file of an older format. The system opens one when it finds
// it and closes it again; it never creates one and never reads its entries. Open checks the
// chains, so a damaged file is reported instead of being walked.
class LegacyContainer {
  public:
    // Opens read-write, compares the mark and loads the allocation table (the chain from block 0)
    // and the directory (the chain from block 1). kCannotOpen, kBadMark, kOutOfMemory;
    // kReadFailed when the file is short or a chain is damaged: it loops (onto itself or through
    // several blocks), points past the end of the file or at a free block, or the directory
    // holds fewer entries than the header counts.
    static StoreStatus Open(const std::string& path, std::unique_ptr<LegacyContainer>* out,
                            FileSystem* fs = nullptr);

    LegacyContainer(const LegacyContainer&) = delete;
    LegacyContainer& operator=(const LegacyContainer&) = delete;
    ~LegacyContainer();  // Close(), dropping its status

    int32_t DirectoryCount() const { return directoryCount_; }
    int32_t TableBlocks() const { return static_cast<int32_t>(tableChain_.size()); }
    int32_t DirectoryBlocks() const { return static_cast<int32_t>(directoryChain_.size()); }

    // Writes the allocation table and the directory back along their chains and the header at
    // offset 0, then closes the file. kWriteFailed (the file is closed anyway).
    StoreStatus Close();

  private:
    LegacyContainer() = default;

    std::unique_ptr<File> file_;
    uint8_t header_[legacy_format::kHeaderSize] = {};
    int32_t directoryCount_ = 0;
    std::string table_;      // the allocation table's blocks as read
    std::string directory_;  // the directory's blocks as read
    std::vector<int32_t> tableChain_;
    std::vector<int32_t> directoryChain_;
};

}  // namespace store
