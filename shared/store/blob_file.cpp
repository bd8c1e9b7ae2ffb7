#include "shared/store/blob_file.h"

#include <cstring>
#include <limits>
#include <new>
#include <unordered_set>

#include "shared/store/byte_coding.h"

namespace store {

namespace {

// Callers hold offsets as int32_t, so no string may start beyond 2147483647, even though positions
// are computed in 64 bits.
constexpr int64_t kMaxBlobOffset = std::numeric_limits<int32_t>::max();

}  // namespace

// ---- BlobFile -------------------------------------------------------------------------------

StoreStatus BlobFile::Create(const std::string& path, FileSystem* fs) {
    std::unique_ptr<File> file = Resolve(fs)->Open(path, FileSystem::Mode::kCreate);
    if (!file) {
        return StoreStatus::kCannotCreate;
    }
    // Bytes not covered by the mark are written as zeros.
    uint8_t header[blob_format::kHeaderSize] = {};
    std::memcpy(header, kMark, kMarkLength);
    return WriteAll(*file, 0, header, sizeof header) ? StoreStatus::kOk : StoreStatus::kWriteFailed;
}

StoreStatus BlobFile::Open(const std::string& path, std::unique_ptr<BlobFile>* out,
                           FileSystem* fs) {
    // Clearing the result first means a failed open leaves the caller with null, not an earlier
    // file.
    out->reset();
    std::unique_ptr<File> file = Resolve(fs)->Open(path, FileSystem::Mode::kReadWrite);
    if (!file) {
        return StoreStatus::kCannotOpen;
    }
    const int64_t size = file->Size();
    uint8_t header[blob_format::kHeaderSize];
    if (size < static_cast<int64_t>(sizeof header) || !ReadAll(*file, 0, header, sizeof header)) {
        return StoreStatus::kReadFailed;
    }
    if (!MarkMatches(header)) {
        return StoreStatus::kBadMark;
    }
    std::unique_ptr<BlobFile> blob(new (std::nothrow) BlobFile());
    if (!blob) {
        return StoreStatus::kOutOfMemory;
    }
    blob->file_ = std::move(file);
    // New strings go after everything already in the file.
    blob->appendPosition_ = size;
    *out = std::move(blob);
    return StoreStatus::kOk;
}

StoreStatus BlobFile::Append(const void* data, int32_t length, int32_t* blobOffset) {
    if (!file_) {
        return StoreStatus::kCannotOpen;
    }
    const int64_t at = appendPosition_;
    const int64_t end = at + static_cast<int64_t>(blob_format::kStringHeaderSize) + length;
    // end is one past the last byte, hence the + 1: the last byte itself may lie at 2147483647.
    // The sum is done in 64 bits, so it cannot wrap before this test.
    if (length < 0 || at > kMaxBlobOffset || end > kMaxBlobOffset + 1) {
        return StoreStatus::kWriteFailed;
    }
    uint8_t header[blob_format::kStringHeaderSize];
    StoreI32(header + blob_format::kStringLengthOffset, length);
    StoreI32(header + blob_format::kStringReservedOffset, 0);
    if (!WriteAll(*file_, at, header, sizeof header) ||
        !WriteAll(*file_, at + static_cast<int64_t>(sizeof header), data,
                  static_cast<size_t>(length))) {
        return StoreStatus::kWriteFailed;
    }
    // Moves only after both writes succeed. After a failure the next Append starts at the same
    // place and writes over the partial string.
    appendPosition_ = end;
    *blobOffset = static_cast<int32_t>(at);
    return StoreStatus::kOk;
}

// The length of the string at `blobOffset`, checked to lie whole inside the file.
StoreStatus BlobFile::StoredLength(int32_t blobOffset, int32_t* length) {
    if (!file_) {
        return StoreStatus::kCannotOpen;
    }
    const int64_t size = file_->Size();
    // Widened before adding, so an offset near the int32_t limit does not overflow.
    const int64_t dataAt = static_cast<int64_t>(blobOffset) + blob_format::kStringHeaderSize;
    uint8_t header[blob_format::kStringHeaderSize];
    // dataAt may equal the file size: that is an empty string at the very end.
    if (blobOffset < blob_format::kFirstStringOffset || dataAt > size ||
        !ReadAll(*file_, blobOffset, header, sizeof header)) {
        return StoreStatus::kReadFailed;
    }
    const int32_t stored = LoadI32(header + blob_format::kStringLengthOffset);
    // The largest int32_t is refused because Size returns the length plus one, which would
    // overflow.
    if (stored < 0 || stored == std::numeric_limits<int32_t>::max() || dataAt + stored > size) {
        return StoreStatus::kReadFailed;
    }
    *length = stored;
    return StoreStatus::kOk;
}

// Counts the NUL that Read adds, so the result is the buffer capacity to pass: 6 for a string of 5
// bytes.
StoreStatus BlobFile::Size(int32_t blobOffset, int32_t* size) {
    int32_t length = 0;
    StoreStatus status = StoredLength(blobOffset, &length);
    if (status == StoreStatus::kOk) {
        *size = length + 1;
    }
    return status;
}

StoreStatus BlobFile::Read(int32_t blobOffset, void* buffer, int32_t capacity) {
    int32_t length = 0;
    StoreStatus status = StoredLength(blobOffset, &length);
    if (status != StoreStatus::kOk) {
        return status;
    }
    // Leaves room for the NUL: 5 bytes need a capacity of 6. Testing for less than 1 first keeps
    // capacity - 1 from overflowing.
    if (capacity < 1 || length > capacity - 1) {
        return StoreStatus::kReadFailed;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    if (length > 0 &&
        !ReadAll(*file_, static_cast<int64_t>(blobOffset) + blob_format::kStringHeaderSize, out,
                 static_cast<size_t>(length))) {
        return StoreStatus::kReadFailed;
    }
    // The terminator is added here; it does not come from the file.
    out[length] = 0;
    return StoreStatus::kOk;
}

// Returns the exact bytes, including any NULs among them, with no terminator counted in the size.
StoreStatus BlobFile::Read(int32_t blobOffset, std::string* data) {
    int32_t length = 0;
    StoreStatus status = StoredLength(blobOffset, &length);
    if (status != StoreStatus::kOk) {
        return status;
    }
    try {
        // StoredLength has already limited the length to what the file holds, so a damaged header
        // cannot ask for more than that.
        data->resize(static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
        return StoreStatus::kOutOfMemory;
    }
    if (length > 0 &&
        !ReadAll(*file_, static_cast<int64_t>(blobOffset) + blob_format::kStringHeaderSize,
                 &(*data)[0], static_cast<size_t>(length))) {
        // Drops the partly filled text so that it cannot be mistaken for the string.
        data->clear();
        return StoreStatus::kReadFailed;
    }
    return StoreStatus::kOk;
}

StoreStatus BlobFile::Close() {
    if (!file_) {
        return StoreStatus::kCannotOpen;
    }
    file_.reset();
    return StoreStatus::kOk;
}

// ---- LegacyContainer ------------------------------------------------------------------------

namespace {

using namespace legacy_format;

int64_t LegacyBlockOffset(int32_t block) {
    return kFirstBlockOffset + static_cast<int64_t>(block) * static_cast<int64_t>(kBlockSize);
}

// Follows a chain from `start`, appending each block's bytes to `*bytes` and its number to
// `*chain`. `table` answers the block that follows a block; for the table's own chain `table` and
// `bytes` are the same string, which grows as the walk goes. Every step is checked: the block
// must exist in the file and be visited once, and the next link must be a block or the end mark.
StoreStatus FollowChain(File& file, int64_t blocksInFile, int32_t start, const std::string* table,
                        std::string* bytes, std::vector<int32_t>* chain) {
    std::unordered_set<int32_t> seen;
    int32_t block = start;
    char buffer[kBlockSize];
    for (;;) {
        // A repeated block means the links form a loop: 3 to 5 and back to 3 would otherwise be
        // followed without end.
        if (block < 0 || block >= blocksInFile || !seen.insert(block).second) {
            return StoreStatus::kReadFailed;
        }
        if (!ReadAll(file, LegacyBlockOffset(block), buffer, kBlockSize)) {
            return StoreStatus::kReadFailed;
        }
        // Must come before the link lookup: when the table is loading itself, the link of this
        // block may be in the bytes just added.
        bytes->append(buffer, kBlockSize);
        chain->push_back(block);
        // Worked out again for each block because the table may have grown.
        const size_t entries = table->size() / kWordSize;
        if (static_cast<size_t>(block) >= entries) {
            return StoreStatus::kReadFailed;  // the table does not reach this block's link
        }
        const int32_t next = LoadI32(table->data() + static_cast<size_t>(block) * kWordSize);
        if (next == kEndOfChain) {
            return StoreStatus::kOk;
        }
        block = next;  // checked at the top of the loop (a free mark is negative)
    }
}

}  // namespace

StoreStatus LegacyContainer::Open(const std::string& path, std::unique_ptr<LegacyContainer>* out,
                                  FileSystem* fs) {
    out->reset();
    std::unique_ptr<File> file = Resolve(fs)->Open(path, FileSystem::Mode::kReadWrite);
    if (!file) {
        return StoreStatus::kCannotOpen;
    }
    const int64_t size = file->Size();
    // Created before the header is read because the header goes straight into it. Its file_ stays
    // empty until the end, so on an early return the destructor's Close writes nothing.
    std::unique_ptr<LegacyContainer> c(new (std::nothrow) LegacyContainer());
    if (!c) {
        return StoreStatus::kOutOfMemory;
    }
    if (size < static_cast<int64_t>(kHeaderSize) || !ReadAll(*file, 0, c->header_, kHeaderSize)) {
        return StoreStatus::kReadFailed;
    }
    if (!MarkMatches(c->header_)) {
        return StoreStatus::kBadMark;
    }
    // The division drops an incomplete block at the end, so a chain that leads there is refused.
    const int64_t blocksInFile = (size - kFirstBlockOffset) / static_cast<int64_t>(kBlockSize);
    StoreStatus status;
    try {
        // The table is both the source of links and the output here. It must be complete before
        // the directory chain can be followed through it.
        status = FollowChain(*file, blocksInFile, kTableStartBlock, &c->table_, &c->table_,
                             &c->tableChain_);
        if (status == StoreStatus::kOk) {
            status = FollowChain(*file, blocksInFile, kDirectoryStartBlock, &c->table_,
                                 &c->directory_, &c->directoryChain_);
        }
    } catch (const std::bad_alloc&) {
        status = StoreStatus::kOutOfMemory;
    }
    if (status != StoreStatus::kOk) {
        return status;
    }
    c->directoryCount_ = LoadI32(c->header_ + kDirectoryCountOffset);
    const size_t capacity = c->directory_.size() / kDirectoryEntrySize;
    // The count comes from the file, so it is held to the number of entries the loaded directory
    // has room for.
    if (c->directoryCount_ < 0 || static_cast<size_t>(c->directoryCount_) > capacity) {
        return StoreStatus::kReadFailed;
    }
    c->file_ = std::move(file);
    *out = std::move(c);
    return StoreStatus::kOk;
}

// A destructor cannot report: whoever needs the outcome of the last write calls Close().
LegacyContainer::~LegacyContainer() {
    static_cast<void>(Close());
}

StoreStatus LegacyContainer::Close() {
    if (!file_) {
        return StoreStatus::kCannotOpen;
    }
    bool ok = true;
    for (size_t i = 0; i < tableChain_.size(); ++i) {
        // Slice i of the string belongs to block i of the chain, the order in which FollowChain
        // joined them. With ok on the right of &&, the write is attempted even after an earlier
        // one failed.
        ok = WriteAll(*file_, LegacyBlockOffset(tableChain_[i]), table_.data() + i * kBlockSize,
                      kBlockSize) &&
             ok;
    }
    for (size_t i = 0; i < directoryChain_.size(); ++i) {
        ok = WriteAll(*file_, LegacyBlockOffset(directoryChain_[i]),
                      directory_.data() + i * kBlockSize, kBlockSize) &&
             ok;
    }
    ok = WriteAll(*file_, 0, header_, kHeaderSize) && ok;
    // The file is released even after a failed write, so a second Close returns kCannotOpen and
    // does not try again.
    file_.reset();
    return ok ? StoreStatus::kOk : StoreStatus::kWriteFailed;
}

}  // namespace store
