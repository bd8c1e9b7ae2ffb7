// RecordFile: a file of fixed-size records numbered from 0, kept in equal blocks of up to 32 KB,
// with one block cached in memory. Single user: one thread per handle, no locks; two handles on
// one file see each other's changes only through what each has committed.
//
// Appended and written records reach the disk when their block is committed: by Commit, by Close,
// or when another block has to be loaded. The header (record count) is rewritten only at those
// moments, so records appended after the last commit are lost if the process dies.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "shared/store/file.h"
#include "shared/store/format.h"
#include "shared/store/status.h"

namespace store {

class RecordFile {
  public:
    // Creates (or truncates) `path` as an empty record file with one empty block and closes it.
    // kRecordTooLarge when `recordSize` is not in 1 .. 32768 (nothing is created then);
    // kCannotCreate, kWriteFailed. `fs` null means the default file system.
    static StoreStatus Create(const std::string& path, int32_t recordSize, int32_t userWord,
                              FileSystem* fs = nullptr);

    // Opens an existing record file read-write and caches block 0. On success `*out` owns the
    // handle; on failure `*out` is reset and nothing stays open. Statuses: kCannotOpen,
    // kHeaderUnreadable (short or inconsistent header), kBadMark, kLengthWordUnreadable (a block
    // length word is missing or is not records-per-block times record size), kBlockUnreadable
    // (the file ends inside a block), kOutOfMemory. Bytes behind the blocks the header counts
    // (left by appends that were never committed) are ignored and reused by later appends.
    static StoreStatus Open(const std::string& path, std::unique_ptr<RecordFile>* out,
                            FileSystem* fs = nullptr);

    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;
    ~RecordFile();  // Close(), dropping its status

    int32_t Count() const { return recordCount_; }
    int32_t RecordSize() const { return recordSize_; }
    int32_t RecordsPerBlock() const { return recordsPerBlock_; }
    int32_t BlockCount() const { return blockCount_; }

    // Copies record n into `record`, which must hold RecordSize() bytes. kBadRecordNumber when n
    // is negative or not below Count(); kWriteFailed when the dirty cached block could not be
    // committed first; kBlockUnreadable.
    StoreStatus Read(int32_t n, void* record);
    // Replaces record n (RecordSize() bytes) in the cache and marks it dirty. Statuses as Read.
    StoreStatus Write(int32_t n, const void* record);
    // Adds a record numbered Count() and increments Count(); `*number` (if given) receives its
    // number. A new block is written at the end of the file at once (zero-filled), the record
    // itself only at the next commit. kOutOfMemory when Count() is already 2147483647.
    StoreStatus Append(const void* record, int32_t* number = nullptr);
    // Writes the changed records of the cached block, then the header. kWriteFailed; whatever
    // could not be written (the records, or only the header) is retried by the next Commit or
    // Close.
    StoreStatus Commit();
    // Commits when anything is unwritten and closes the file (also after a failed commit); the
    // handle answers kCannotOpen afterwards.
    StoreStatus Close();

  private:
    RecordFile() = default;
    int64_t BlockOffset(int32_t block) const;  // offset of the block's length word
    StoreStatus WriteHeader();
    StoreStatus WriteCachedBlock();
    StoreStatus MakeCurrent(int32_t block);
    void MarkDirty(int32_t slot);  // record `slot` of the cached block changed

    std::unique_ptr<File> file_;
    uint8_t headStart_[record_format::kUserWordOffset] =
        {};  // mark and reserved word as read, written back unchanged
    int32_t userWord_ = 0;
    int32_t recordCount_ = 0;
    int32_t blockCount_ = 0;
    int32_t recordSize_ = 0;
    int32_t recordsPerBlock_ = 0;
    int32_t blockDataSize_ = 0;         // records per block times record size
    std::unique_ptr<uint8_t[]> block_;  // length word, then the block's records
    int32_t cachedBlock_ = -1;          // -1: none
    bool dirty_ = false;                // the cached block differs from the disk
    // The records that differ, as byte offsets into block_: a commit writes only these (the
    // rest of the cached block is what the disk holds).
    size_t dirtyBegin_ = 0;
    size_t dirtyEnd_ = 0;
    bool headerDirty_ = false;  // the counts differ from the disk
};

}  // namespace store
