/*
 * Maps a status code to a fixed English text through one switch.
 */
#include "shared/store/status.h"

namespace store {

const char* StatusText(StoreStatus status) {
    switch (status) {
        case StoreStatus::kOk:
            return "success";
        case StoreStatus::kCannotCreate:
            return "the file cannot be created";
        case StoreStatus::kWriteFailed:
            return "a write failed";
        case StoreStatus::kCannotOpen:
            return "the file cannot be opened";
        case StoreStatus::kReadFailed:
            return "a read failed or the file is damaged";
        case StoreStatus::kOutOfMemory:
            return "out of memory";
        case StoreStatus::kBadMark:
            return "the file is not a store file";
        // kBadRecordNumber has the same number, 7, so it gets this text too; a case label of its
        // own would be a duplicate and would not compile.
        case StoreStatus::kNotFound:
            return "not found";
        case StoreStatus::kRecordTooLarge:
            return "the record size does not fit a block";
        case StoreStatus::kHeaderUnreadable:
            return "the file header cannot be read";
        case StoreStatus::kLengthWordUnreadable:
            return "a block length word cannot be read";
        case StoreStatus::kBlockUnreadable:
            return "a block cannot be read in full";
    }
    // Reached for integers cast to StoreStatus that match no enumerator. It keeps the result
    // non-null for such codes as well.
    return "unknown store status";
}

}  // namespace store
