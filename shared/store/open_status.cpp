/*
 * Turns the engine's status for a file that failed to open into a reason and a short text, asking
 * the file system first because the status alone cannot tell a missing file from a forbidden one.
 */
#include "shared/store/open_status.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace store {

OpenReason ReasonForFile(const std::string& hostPath, StoreStatus status) {
    struct stat st;
    if (stat(hostPath.c_str(), &st) != 0)
        return errno == EACCES ? OpenReason::kNoPermission : OpenReason::kMissing;
    // Only EACCES counts as a permission problem; after another error the engine's status decides.
    if (access(hostPath.c_str(), R_OK | W_OK) != 0 && errno == EACCES)
        return OpenReason::kNoPermission;
    if (status == StoreStatus::kCannotCreate)
        return OpenReason::kCannotCreate;
    // The file exists and is accessible, so its contents are blamed.
    return OpenReason::kDamaged;
}

const char* ReasonText(OpenReason reason) {
    switch (reason) {
        case OpenReason::kOk:
            return "success";
        case OpenReason::kBusy:
            return "busy";
        case OpenReason::kMissing:
            return "missing";
        case OpenReason::kDamaged:
            return "damaged";
        case OpenReason::kNoPermission:
            return "no permission";
        case OpenReason::kCannotCreate:
            return "cannot be created";
        case OpenReason::kBadName:
            return "not a valid name";
    }
    return "unknown";
}

}  // namespace store
