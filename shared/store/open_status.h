// What opening a set of engine files (a group database, the outbox) answers: success, or why
// not, with the file and the engine's status code where one file was at fault, and a text for
// the user.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "shared/store/status.h"

namespace store {

enum class OpenReason : int32_t {
    kOk = 0,
    kBusy,          // another holder has it open (its busy marker is held)
    kMissing,       // a file that must exist does not
    kDamaged,       // a file exists but is not what it must be (see `status`)
    kNoPermission,  // a file or its folder cannot be read or written
    kCannotCreate,  // a new file could not be made
    kBadName,       // the name is empty or cannot be a file name
};

struct [[nodiscard]] OpenStatus {
    OpenReason reason = OpenReason::kOk;
    StoreStatus status = StoreStatus::kOk;  // the engine's answer for `file`, when it applies
    std::string file;                       // host path of the file at fault; empty when none
    std::u16string text;                    // what to tell the user; empty on success

    bool ok() const { return reason == OpenReason::kOk; }
    explicit operator bool() const { return ok(); }

    static OpenStatus Ok() { return OpenStatus(); }
    static OpenStatus Failed(OpenReason reason, std::u16string text, std::string file = {},
                             StoreStatus status = StoreStatus::kOk) {
        OpenStatus result;
        result.reason = reason;
        result.status = status;
        result.file = std::move(file);
        result.text = std::move(text);
        return result;
    }
};

// The reason for an engine file that failed to open with `status`: missing, not permitted
// (from the file system), or damaged.
OpenReason ReasonForFile(const std::string& hostPath, StoreStatus status);

// A short English name of the reason, for texts and logs; never null.
const char* ReasonText(OpenReason reason);

}  // namespace store
