// The registry stand-in: HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE kept in one SQLite file
// inside the device root, shared by every process that uses the same device (the reader, the
// home-screen host, the companion tools).
//
// Keys are backslash-separated paths ("Software\\Pelorin2004"); key and value names are
// matched without regard to letter case and keep the spelling they were first written with.
// Values are DWORD (4 bytes, little-endian), SZ (UTF-16LE text stored with its terminating
// NUL) or BINARY.
//
// Every single read, write or delete is one atomic SQLite statement; reads always go to the
// file, so a value written by another process is seen at the next read. The process keeps one
// connection (prepared statements, WAL mode, busy timeout) that all threads share. Only the
// existence of keys is remembered per process once seen (a key deleted by another process
// still opens here; its values read as absent).
//
// One store for every program. Several programs use the file at once, and each deliverable
// loaded into the reader carries its own copy of this code with a connection of its own, so
// the file, its -wal and its -shm are opened, created and closed only by SQLite: closing any
// other descriptor of them would drop every POSIX lock this process holds there (SQLite's
// included), and the next program to close its connection would then delete the journals the
// others still use, splitting the store in two (see file_lock.h).
//
// Failures are silent, as the handheld's settings code expects: a store that cannot be opened
// (damaged, unreadable, not an SQLite file) answers every read with a miss and loses every
// write, and the file is never rewritten or recreated over what is there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class RegistryRoot : uint32_t { kCurrentUser = 1, kLocalMachine = 2 };

// The registry's own type numbers.
enum class RegistryType : uint32_t { kNone = 0, kSz = 1, kBinary = 3, kDword = 4 };

// File name of the store in the device root.
inline constexpr char kRegistryFileName[] = ".registry.db";

// Host path of the store of the current device root.
std::string RegistryFilePath();

// Closes this process's connection; the next registry call opens the store again. For tests
// that damage or replace the file; never needed in normal use.
void CloseRegistryStore();

// A handle on one key. It holds no resources of its own (the connection is shared), so it is
// cheap to make and may be copied. All members are thread-safe.
class RegistryKey {
  public:
    RegistryKey() = default;

    // Opens an existing key. False, leaving the handle closed, when the key does not exist or
    // the store is unusable.
    bool Open(RegistryRoot root, std::u16string_view path);
    // Opens the key, creating it and its missing parents first.
    bool Create(RegistryRoot root, std::u16string_view path);
    // Opens / creates a key below this one ("Pelorin2004" below "Software").
    bool OpenSubKey(std::u16string_view name, RegistryKey* out) const;
    bool CreateSubKey(std::u16string_view name, RegistryKey* out) const;
    void Close();
    bool IsOpen() const { return open_; }

    // Reads. False when the value is absent, of another type, or the store failed; the output
    // is left untouched then.
    bool ReadDword(std::u16string_view name, uint32_t* value) const;
    // An SZ value's text up to its first NUL. Values whose stored size exceeds `maxBytes`
    // (terminating NUL included) read as absent.
    bool ReadString(std::u16string_view name, std::u16string* text,
                    size_t maxBytes = SIZE_MAX) const;
    bool ReadBinary(std::u16string_view name, std::string* data) const;
    // Type and stored size in bytes of a value, without its data.
    bool QueryInfo(std::u16string_view name, RegistryType* type, uint32_t* size) const;

    // Writes replace any existing value of the name, whatever its type. False on failure.
    bool WriteDword(std::u16string_view name, uint32_t value);
    bool WriteString(std::u16string_view name, std::u16string_view text);
    bool WriteBinary(std::u16string_view name, std::string_view data);

    // Deletes a value; true only when it existed and is gone now.
    bool DeleteValue(std::u16string_view name);

    // Compare-and-set for values that stand for an owner (busy markers), each one atomic
    // statement: AddDwordIfAbsent writes the DWORD only when no value of the name exists (true
    // when it wrote); DeleteDwordIfEqual deletes the value only when it is a DWORD equal to
    // `value` (true when it deleted).
    bool AddDwordIfAbsent(std::u16string_view name, uint32_t value);
    bool DeleteDwordIfEqual(std::u16string_view name, uint32_t value);

    // Name of the value at `index` (0-based, ordered by name ignoring case); false past the
    // end. Values written or deleted meanwhile shift the indexes, as on the handheld.
    bool EnumValueName(uint32_t index, std::u16string* name) const;
    // Name of the direct subkey at `index`, same rules.
    bool EnumSubKeyName(uint32_t index, std::u16string* name) const;

    // Deletes a key with all its subkeys and values. False when it did not exist.
    static bool DeleteKey(RegistryRoot root, std::u16string_view path);

  private:
    bool open_ = false;
    RegistryRoot root_ = RegistryRoot::kCurrentUser;
    std::string path_;  // UTF-8, components joined by one backslash
    std::string fold_;  // the same, case-folded: the lookup key
};

}  // namespace platform
