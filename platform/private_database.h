// Opening an SQLite database of the device folder (the settings store, the search index): made
// and opened by SQLite alone, owner-only, never through a symbolic link, in WAL mode with a busy
// timeout.
//
// SQLite alone opens and creates the file: no code may open and close a descriptor of such a
// file, since closing any descriptor of a file drops every POSIX lock the process holds on it,
// SQLite's included (each copy of the common code in a process keeps a connection of its own),
// and the next program to close its connection would then take itself for the last user and
// delete the journals the others still write to (see file_lock.h). The file is created under a
// narrowed umask; SQLite gives its -wal and -shm files the mode of the main file. Files other
// threads create meanwhile come out owner-only too, as every file of the device folder does.
#pragma once

#include <string>

struct sqlite3;

namespace platform {

// Opens (creating when missing) the database at `path` with `extraFlags` added to read-write,
// create and no-follow, and puts it into WAL mode with a busy timeout of `busyTimeoutMs`.
// False, with *db set (to be closed by the caller) or null, when it cannot be opened or is not
// a database; nothing is written to a file that is not one.
bool OpenPrivateDatabase(const std::string& path, int extraFlags, int busyTimeoutMs, sqlite3** db);

}  // namespace platform
