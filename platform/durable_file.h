// Crash-safe file steps on host paths: the group database's pack, backup, restore and journal,
// the outbox pack and the device's file copy build on them. A file is replaced only by renaming
// a complete, synced file over it (rename(2) is atomic: either name always stands), and the
// folder is synced after every rename and deletion that a later step relies on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::durable {

// Called at every step boundary of the crash-safe operations (after each sync, rename, copy and
// deletion) with a short name of the step. Tests install a hook that kills the process at a
// chosen step; null (the default) does nothing. Process-wide; set it before starting work.
using StepHook = void (*)(const char* step);
void SetStepHook(StepHook hook);
void Step(const char* step);

bool Exists(const std::string& path);
// fsync of an existing file (opened read-only).
bool SyncFile(const std::string& path);
// fsync of the folder that holds `path`.
bool SyncFolderOf(const std::string& path);
// Deletes a file; true when it is gone afterwards (also when it was missing).
bool Remove(const std::string& path);
// Renames `from` over `to` (replacing it atomically). False when `from` is missing or the rename
// fails; the folder is not synced.
bool Rename(const std::string& from, const std::string& to);
// Copies `from` to `to`: the bytes go to `to` + ".part", which is synced and then renamed over
// `to`, and the folder is synced. False (nothing changed at `to`) when `from` cannot be read or
// a write fails.
bool Copy(const std::string& from, const std::string& to);
// Writes `content` as the whole file `path` in the same way as Copy.
bool WriteWhole(const std::string& path, std::string_view content);
// Reads a whole file of at most `maxBytes` bytes. False when missing, unreadable or larger.
bool ReadWhole(const std::string& path, std::string* content, size_t maxBytes);

// ---- On open file descriptors ----------------------------------------------------------

// Writes all `size` bytes, going on after short writes and interrupted calls. False on an
// error (part of the data may have been written).
bool WriteAll(int fd, const void* data, size_t size);
// Copies the rest of `in` (up to its end) to `out`. False on a read or write error.
bool CopyContents(int in, int out);

}  // namespace platform::durable
