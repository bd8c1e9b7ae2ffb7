// Byte layouts of the engine's files. FORMAT.md beside this header describes them with a worked
// example; every offset and size the code uses is named here. All integers in engine files are
// 32-bit little-endian (byte_coding.h); the engine never relies on the host's byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace store {

// Every engine file begins with this mark followed by a NUL. Opening compares only the first
// kMarkCompareLength bytes ("zaROZI ").
constexpr char kMark[] = "zaROZI v3.00";
constexpr size_t kMarkLength = sizeof(kMark) - 1;  // 12, the NUL follows at offset 12
constexpr size_t kMarkCompareLength = 7;
constexpr size_t kWordSize = 4;

// Record file: a 52-byte header, then blocks of a length word and records-per-block records.
namespace record_format {
constexpr size_t kMarkFieldSize = 16;
constexpr int64_t kReservedOffset = 16;
constexpr int64_t kUserWordOffset = 20;
constexpr int64_t kRecordCountOffset = 24;
constexpr int64_t kBlockCountOffset = 28;
constexpr int64_t kRecordSizeOffset = 32;
constexpr int64_t kRecordsPerBlockOffset = 36;
constexpr int64_t kTrailerOffset = 40;  // 12 reserved bytes, rewritten as zero
constexpr size_t kTrailerSize = 12;
constexpr size_t kHeaderSize = 52;
constexpr int64_t kFirstBlockOffset = 52;
constexpr int32_t kBlockSize = 32768;  // records per block = kBlockSize / record size
}  // namespace record_format

// Key index: a 31-byte unaligned header, then blocks of an entry count and entry slots.
namespace index_format {
constexpr size_t kMarkFieldSize = 15;
constexpr int64_t kBlockCountOffset = 15;
constexpr int64_t kKeyCountOffset = 19;
constexpr int64_t kEntriesPerBlockOffset = 23;
constexpr int64_t kKeyLengthOffset = 27;
constexpr size_t kHeaderSize = 31;
constexpr int64_t kFirstBlockOffset = 31;
constexpr int32_t kBlockSize = 16384;  // entries per block = kBlockSize / (key length + 4)
constexpr size_t kEntryValueSize = 4;  // an entry is the value, then the key bytes
constexpr size_t kEntryCountSize = 4;  // each block starts with its entry count
}  // namespace index_format

// Blob file: a 16-byte header, then strings of an 8-byte header (length, reserved) and data.
namespace blob_format {
constexpr size_t kHeaderSize = 16;
constexpr int64_t kFirstStringOffset = 16;
constexpr size_t kStringHeaderSize = 8;
constexpr int64_t kStringLengthOffset = 0;    // within a string header
constexpr int64_t kStringReservedOffset = 4;  // within a string header, written as 0
}  // namespace blob_format

// Legacy container: a 32-byte header, then 512-byte blocks chained by an allocation table.
namespace legacy_format {
constexpr size_t kHeaderSize = 32;
constexpr int64_t kDirectoryCountOffset = 24;
constexpr int64_t kFirstBlockOffset = 32;
constexpr size_t kBlockSize = 512;
constexpr int32_t kTableStartBlock = 0;      // the allocation table's own chain
constexpr int32_t kDirectoryStartBlock = 1;  // the directory's chain
constexpr size_t kTableEntriesPerBlock = kBlockSize / kWordSize;  // 128
constexpr size_t kDirectoryEntrySize = 16;  // identifier, first block, size, removed flag
constexpr size_t kDirectoryEntriesPerBlock = kBlockSize / kDirectoryEntrySize;  // 32
constexpr int32_t kEndOfChain = -1;
constexpr int32_t kFreeBlock = -2;
}  // namespace legacy_format

// True when the buffer starts with the first kMarkCompareLength bytes of the mark.
inline bool MarkMatches(const void* p) {
    return std::memcmp(p, kMark, kMarkCompareLength) == 0;
}

}  // namespace store
