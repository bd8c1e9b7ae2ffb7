// Status codes answered by every storage engine operation.
#pragma once

#include <cstdint>

namespace store {

// 0 is success; every other value names one failure. The numbers are fixed: they are shared by
// every engine file kind and callers may store or compare them as plain integers.
// clang-format off
enum class [[nodiscard]] StoreStatus : int32_t {
    // clang-format on
    kOk = 0,
    kCannotCreate = 1,       // Create: the file cannot be created
    kWriteFailed = 2,        // a write failed (short write, I/O error, or the file would outgrow
                             // its 32-bit offsets)
    kCannotOpen = 3,         // Open: the file cannot be opened
    kReadFailed = 4,         // a read or seek failed, or the file's structure is damaged
                             // (key index, blob file, legacy container)
    kOutOfMemory = 5,        // an allocation failed or a count would pass its 32-bit limit
    kBadMark = 6,            // Open: the file does not begin with the engine's mark
    kNotFound = 7,           // not found, empty, or past the end
    kBadRecordNumber = 7,    // record file: record number negative or not below the record count
    kRecordTooLarge = 8,     // record file Create: record size outside 1 .. block size
    kHeaderUnreadable = -6,  // record file Open: header missing or inconsistent
    kLengthWordUnreadable = -7,  // record file Open: a block length word is missing or wrong
    kBlockUnreadable = -9,       // record file: a block cannot be read in full
};

// A short English description of the code, for logs and error texts; never null.
const char* StatusText(StoreStatus status);

}  // namespace store
