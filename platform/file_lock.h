// Locks between programs on one device, held on files of the device folder.
//
// Every lock here is an open-file-description lock (fcntl F_OFD_SETLK): it belongs to the one
// open file it was taken on and lives until that file's last descriptor is closed. A classic
// POSIX record lock belongs to the process instead, and closing *any* descriptor of the file
// drops it, even one opened by other code in the same process (each deliverable loaded into
// the reader carries its own copy of the common code). So no code here or elsewhere opens and
// closes a file on which the process may hold a classic lock (the settings store's database and
// journals are SQLite's alone, see registry.h), and our own locks are of this kind: a stray
// close() of another descriptor cannot drop them. flock(2) locks are avoided too: on network
// file systems they are carried out as classic record locks.
//
// Two descriptors of one file opened separately conflict even inside one process, so another
// copy of the code in the same process sees a lock as someone else's. Thread-safe (plain
// system calls on the descriptor given).
#pragma once

namespace platform {

// Takes the write lock of the whole file `fd` (opened for writing) without waiting. False when
// another open file holds a lock on it, or the system refuses.
bool TryLockFile(int fd);

// Whether another open file holds any lock on the file `fd` (opened for reading); takes
// nothing. False when the question cannot be asked.
bool FileLockedElsewhere(int fd);

}  // namespace platform
