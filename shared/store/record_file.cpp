#include "shared/store/record_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "shared/store/byte_coding.h"

namespace store {

using namespace record_format;

namespace {

// The bytes before the user word come from headStart: FreshHeadStart's for a new file, the ones
// Open saved for an existing file. Zeroing first gives a fixed value to any byte that no field
// covers.
void BuildHeader(uint8_t* header, const uint8_t* headStart, int32_t userWord, int32_t recordCount,
                 int32_t blockCount, int32_t recordSize, int32_t recordsPerBlock) {
    std::memset(header, 0, kHeaderSize);
    std::memcpy(header, headStart, kUserWordOffset);
    StoreI32(header + kUserWordOffset, userWord);
    StoreI32(header + kRecordCountOffset, recordCount);
    StoreI32(header + kBlockCountOffset, blockCount);
    StoreI32(header + kRecordSizeOffset, recordSize);
    StoreI32(header + kRecordsPerBlockOffset, recordsPerBlock);
}

// The mark with its NUL and zeroed insignificant bytes, then a zero reserved word.
void FreshHeadStart(uint8_t* headStart) {
    std::memset(headStart, 0, kUserWordOffset);
    std::memcpy(headStart, kMark, kMarkLength);
}

}  // namespace

StoreStatus RecordFile::Create(const std::string& path, int32_t recordSize, int32_t userWord,
                               FileSystem* fs) {
    if (recordSize <= 0 || recordSize > kBlockSize) {
        return StoreStatus::kRecordTooLarge;
    }
    // Records do not span blocks, so the division drops the remainder: 100-byte records give 32768
    // / 100 = 327 per block and 32700 data bytes.
    const int32_t perBlock = kBlockSize / recordSize;
    const size_t dataSize = static_cast<size_t>(perBlock) * static_cast<size_t>(recordSize);

    std::unique_ptr<File> file = Resolve(fs)->Open(path, FileSystem::Mode::kCreate);
    if (!file) {
        return StoreStatus::kCannotCreate;
    }
    uint8_t headStart[kUserWordOffset];
    FreshHeadStart(headStart);
    uint8_t header[kHeaderSize];
    // This first header counts no blocks. If the block write below does not complete, the header
    // does not promise a block that is absent; the count becomes 1 only once the block is written.
    BuildHeader(header, headStart, userWord, 0, 0, recordSize, perBlock);
    if (!WriteAll(*file, 0, header, kHeaderSize)) {
        return StoreStatus::kWriteFailed;
    }
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[kWordSize + dataSize]());
    if (!block) {
        return StoreStatus::kOutOfMemory;
    }
    StoreI32(block.get(), static_cast<int32_t>(dataSize));
    if (!WriteAll(*file, kFirstBlockOffset, block.get(), kWordSize + dataSize)) {
        return StoreStatus::kWriteFailed;
    }
    BuildHeader(header, headStart, userWord, 0, 1, recordSize, perBlock);
    if (!WriteAll(*file, 0, header, kHeaderSize)) {
        return StoreStatus::kWriteFailed;
    }
    return StoreStatus::kOk;
}

StoreStatus RecordFile::Open(const std::string& path, std::unique_ptr<RecordFile>* out,
                             FileSystem* fs) {
    out->reset();
    std::unique_ptr<File> file = Resolve(fs)->Open(path, FileSystem::Mode::kReadWrite);
    if (!file) {
        return StoreStatus::kCannotOpen;
    }
    const int64_t fileSize = file->Size();
    uint8_t header[kHeaderSize];
    if (fileSize < static_cast<int64_t>(kHeaderSize) || !ReadAll(*file, 0, header, kHeaderSize)) {
        return StoreStatus::kHeaderUnreadable;
    }
    if (!MarkMatches(header)) {
        return StoreStatus::kBadMark;
    }
    const int32_t recordCount = LoadI32(header + kRecordCountOffset);
    const int32_t blockCount = LoadI32(header + kBlockCountOffset);
    const int32_t recordSize = LoadI32(header + kRecordSizeOffset);
    const int32_t perBlock = LoadI32(header + kRecordsPerBlockOffset);

    // Everything below sizes buffers or computes offsets, so check it first.
    if (recordSize <= 0 || recordSize > kBlockSize || perBlock != kBlockSize / recordSize ||
        recordCount < 0 || blockCount < 0 ||
        static_cast<int64_t>(recordCount) > static_cast<int64_t>(blockCount) * perBlock) {
        return StoreStatus::kHeaderUnreadable;
    }
    // The checks above keep this product within kBlockSize, so 32 bits are enough. With 100-byte
    // records they accept only 327 per block, and 3 blocks allow at most 981 records.
    const int32_t dataSize = perBlock * recordSize;
    const int64_t stride = static_cast<int64_t>(kWordSize) + dataSize;

    // Walk the length words. The loop ends at the first block the file cannot hold, so a huge
    // block count in a small file costs nothing.
    for (int32_t b = 0; b < blockCount; ++b) {
        const int64_t at = kFirstBlockOffset + static_cast<int64_t>(b) * stride;
        uint8_t word[kWordSize];
        if (at + static_cast<int64_t>(kWordSize) > fileSize ||
            !ReadAll(*file, at, word, kWordSize) || LoadI32(word) != dataSize) {
            return StoreStatus::kLengthWordUnreadable;
        }
        // The length word was there but the block's data is cut off, which gets its own status.
        if (at + stride > fileSize) {
            return StoreStatus::kBlockUnreadable;
        }
    }

    std::unique_ptr<RecordFile> handle(new (std::nothrow) RecordFile());
    if (!handle) {
        return StoreStatus::kOutOfMemory;
    }
    handle->block_.reset(new (std::nothrow) uint8_t[kWordSize + static_cast<size_t>(dataSize)]());
    if (!handle->block_) {
        return StoreStatus::kOutOfMemory;
    }
    // Until here the handle has no file, so when an allocation above fails its destructor finds
    // nothing to close and the local pointer closes the file.
    handle->file_ = std::move(file);
    std::memcpy(handle->headStart_, header, kUserWordOffset);
    handle->userWord_ = LoadI32(header + kUserWordOffset);
    handle->recordCount_ = recordCount;
    handle->blockCount_ = blockCount;
    handle->recordSize_ = recordSize;
    handle->recordsPerBlock_ = perBlock;
    handle->blockDataSize_ = dataSize;
    // A header with no blocks is valid, and then nothing is cached until the first Append adds
    // block 0.
    if (blockCount > 0) {
        StoreStatus status = handle->MakeCurrent(0);
        if (status != StoreStatus::kOk) {
            handle->file_.reset();  // nothing was changed, close without a commit
            return status;
        }
    }
    *out = std::move(handle);
    return StoreStatus::kOk;
}

// A destructor cannot report: whoever needs the outcome of the last write calls Close().
RecordFile::~RecordFile() {
    static_cast<void>(Close());
}

// The product is 64-bit because offsets outgrow 32 bits: block 70000 with 32700 data bytes already
// starts beyond 2289000000.
int64_t RecordFile::BlockOffset(int32_t block) const {
    return kFirstBlockOffset +
           static_cast<int64_t>(block) * (static_cast<int64_t>(kWordSize) + blockDataSize_);
}

StoreStatus RecordFile::WriteHeader() {
    uint8_t header[kHeaderSize];
    BuildHeader(header, headStart_, userWord_, recordCount_, blockCount_, recordSize_,
                recordsPerBlock_);
    if (!WriteAll(*file_, 0, header, kHeaderSize)) {
        return StoreStatus::kWriteFailed;
    }
    // Cleared only after a full write, so a failed header write is still pending for the next
    // Commit or Close.
    headerDirty_ = false;
    return StoreStatus::kOk;
}

StoreStatus RecordFile::WriteCachedBlock() {
    if (!dirty_) {
        return StoreStatus::kOk;
    }
    // block_ mirrors the block on disk, length word included, so the same displacement serves the
    // file offset and the buffer.
    if (!WriteAll(*file_, BlockOffset(cachedBlock_) + static_cast<int64_t>(dirtyBegin_),
                  block_.get() + dirtyBegin_, dirtyEnd_ - dirtyBegin_)) {
        return StoreStatus::kWriteFailed;
    }
    dirty_ = false;
    return StoreStatus::kOk;
}

// Keeps one range that spans the changed slots. With 100-byte records, changing slots 2 and 5
// gives a 400-byte range; slots 3 and 4 are rewritten with the bytes the disk already holds.
void RecordFile::MarkDirty(int32_t slot) {
    const size_t begin = kWordSize + static_cast<size_t>(slot) * recordSize_;
    const size_t end = begin + static_cast<size_t>(recordSize_);
    if (!dirty_) {
        dirtyBegin_ = begin;
        dirtyEnd_ = end;
    } else {
        dirtyBegin_ = std::min(dirtyBegin_, begin);
        dirtyEnd_ = std::max(dirtyEnd_, end);
    }
    dirty_ = true;
}

StoreStatus RecordFile::Commit() {
    if (!file_) {
        return StoreStatus::kCannotOpen;
    }
    // Records go first, so the header on disk does not count appended records whose bytes are not
    // there yet. If they cannot be written, the header is left alone and the range stays dirty.
    if (cachedBlock_ >= 0) {
        StoreStatus status = WriteCachedBlock();
        if (status != StoreStatus::kOk) {
            return status;
        }
    }
    return WriteHeader();
}

StoreStatus RecordFile::Close() {
    if (!file_) {
        return StoreStatus::kCannotOpen;
    }
    // A handle that changed nothing writes nothing. The file is released below whatever the commit
    // answered, so the returned status is the last sign of lost changes.
    StoreStatus status = dirty_ || headerDirty_ ? Commit() : StoreStatus::kOk;
    file_.reset();
    block_.reset();
    cachedBlock_ = -1;
    dirty_ = false;
    return status;
}

// Makes `block` the cached one. The caller must pass a block below blockCount_; Read and Write get
// this from their record number check, as recordCount_ never exceeds the slots in the counted
// blocks.
StoreStatus RecordFile::MakeCurrent(int32_t block) {
    if (block == cachedBlock_) {
        return StoreStatus::kOk;
    }
    // On failure the old block stays cached and dirty, so its changes survive for another attempt.
    if (dirty_) {
        StoreStatus status = Commit();
        if (status != StoreStatus::kOk) {
            return status;
        }
    }
    // Forget the old block before reading over it. A failed read can leave the buffer half
    // replaced, and a later call for the old block must then load it again instead of using those
    // bytes.
    cachedBlock_ = -1;
    if (!ReadAll(*file_, BlockOffset(block), block_.get(), kWordSize + blockDataSize_) ||
        LoadI32(block_.get()) != blockDataSize_) {
        return StoreStatus::kBlockUnreadable;
    }
    cachedBlock_ = block;
    return StoreStatus::kOk;
}

StoreStatus RecordFile::Read(int32_t n, void* record) {
    if (!file_) {
        return StoreStatus::kCannotOpen;
    }
    if (n < 0 || n >= recordCount_) {
        return StoreStatus::kBadRecordNumber;
    }
    // With 327 records per block, record 700 is in block 2 (700 / 327), slot 46 (700 % 327).
    StoreStatus status = MakeCurrent(n / recordsPerBlock_);
    if (status != StoreStatus::kOk) {
        return status;
    }
    std::memcpy(record,
                block_.get() + kWordSize + static_cast<size_t>(n % recordsPerBlock_) * recordSize_,
                static_cast<size_t>(recordSize_));
    return StoreStatus::kOk;
}

StoreStatus RecordFile::Write(int32_t n, const void* record) {
    if (!file_) {
        return StoreStatus::kCannotOpen;
    }
    if (n < 0 || n >= recordCount_) {
        return StoreStatus::kBadRecordNumber;
    }
    // The block is loaded even though a record is about to be replaced, because its other slots
    // share the buffer and later reads use them.
    StoreStatus status = MakeCurrent(n / recordsPerBlock_);
    if (status != StoreStatus::kOk) {
        return status;
    }
    std::memcpy(block_.get() + kWordSize + static_cast<size_t>(n % recordsPerBlock_) * recordSize_,
                record, static_cast<size_t>(recordSize_));
    MarkDirty(n % recordsPerBlock_);
    return StoreStatus::kOk;
}

StoreStatus RecordFile::Append(const void* record, int32_t* number) {
    if (!file_) {
        return StoreStatus::kCannotOpen;
    }
    // The count itself must fit in 32 bits, so the highest record number is 2147483646.
    if (recordCount_ == std::numeric_limits<int32_t>::max()) {
        return StoreStatus::kOutOfMemory;
    }
    // The next free slot follows from the count alone. With 327 per block, record 326 fills block
    // 0 and record 327 asks for block 1, slot 0. The first record of a new file goes into the
    // block Create made.
    const int32_t block = recordCount_ / recordsPerBlock_;
    const int32_t slot = recordCount_ % recordsPerBlock_;
    if (block >= blockCount_) {
        // A new block at the end of the file, written at once; it becomes the cached block.
        if (cachedBlock_ >= 0 && dirty_) {
            StoreStatus status = Commit();
            if (status != StoreStatus::kOk) {
                return status;
            }
        }
        // The buffer stops matching any block here. If the write below fails, blockCount_ is
        // unchanged and nothing is cached, so the next access reads from disk.
        cachedBlock_ = -1;
        std::memset(block_.get(), 0, kWordSize + blockDataSize_);
        StoreI32(block_.get(), blockDataSize_);
        if (!WriteAll(*file_, BlockOffset(block), block_.get(), kWordSize + blockDataSize_)) {
            return StoreStatus::kWriteFailed;
        }
        // Counted only once the whole block is written. The header on disk still has the old count
        // until the next commit.
        ++blockCount_;
        headerDirty_ = true;
        cachedBlock_ = block;
    } else {
        StoreStatus status = MakeCurrent(block);
        if (status != StoreStatus::kOk) {
            return status;
        }
    }
    std::memcpy(block_.get() + kWordSize + static_cast<size_t>(slot) * recordSize_, record,
                static_cast<size_t>(recordSize_));
    MarkDirty(slot);
    if (number != nullptr) {
        *number = recordCount_;
    }
    // Raised last: on the error returns above, neither the count nor `*number` has changed.
    ++recordCount_;
    headerDirty_ = true;
    return StoreStatus::kOk;
}

}  // namespace store
