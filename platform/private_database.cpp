#include "platform/private_database.h"

#include <sqlite3.h>
#include <sys/stat.h>

namespace platform {

bool OpenPrivateDatabase(const std::string& path, int extraFlags, int busyTimeoutMs, sqlite3** db) {
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW | extraFlags;
    const mode_t mask = umask(077);
    const int opened = sqlite3_open_v2(path.c_str(), db, flags, nullptr);
    umask(mask);
    if (opened != SQLITE_OK)
        return false;
    sqlite3_busy_timeout(*db, busyTimeoutMs);
    // Fails on a damaged or foreign file without writing anything to it.
    return sqlite3_exec(*db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace platform
