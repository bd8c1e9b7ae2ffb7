// The device file system: a device root folder on the host stands in for the handheld's file
// system, and device paths ("\\My Documents\\NewsGroups") keep their backslash form everywhere.
//
// A device path is always resolved inside the root: "." and ".." components, doubled
// separators, forward slashes and NUL characters can never make it name anything outside the
// root ("\\..\\..\\etc" is "<root>/etc"). Existing components are matched without regard to
// letter case, as the handheld's file system does; components that do not exist yet keep the
// spelling of the device path.
//
// Thread-safe. Failures are reported as false / empty results, never as exceptions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Sets the device root for this process (from --device DIR; tests use a fresh temporary
// folder). An empty string restores the default rule of DeviceRoot().
void SetDeviceRoot(const std::string& hostDir);

// The host folder of the device root, without trailing slash: the folder set with
// SetDeviceRoot, else $PELORIN_DEVICE, else $XDG_DATA_HOME/pelorin/device
// (~/.local/share/pelorin/device). The folder (and its parents) is created on first use.
// Without SetDeviceRoot, a changed $PELORIN_DEVICE gives the new root (and a new generation).
std::string DeviceRoot();

// A number that changes whenever SetDeviceRoot is called or the root follows a changed
// $PELORIN_DEVICE: lets holders of state that belongs
// to one root (the registry connection) notice a new root cheaply.
uint64_t DeviceRootGeneration();

// "\\Temp\\ZarventoPelorin" -> "<root>/Temp/ZarventoPelorin". An empty path or "\\" gives the
// root itself. Paths without a leading backslash are taken from the root as well.
std::string HostPath(std::u16string_view devicePath);
std::string HostPath(std::string_view devicePathUtf8);

// Case folding used for file names, wildcard patterns and registry names: ASCII, Latin-1,
// Latin Extended-A, Greek and Cyrillic letters fold to lower case; everything else is kept.
char16_t FoldCase(char16_t c);
std::u16string FoldCase(std::u16string_view text);

// ---- File operations on device paths ----------------------------------------------------

// Creates the folder, and any missing parent folders. An existing folder is not an error.
bool CreateFolder(std::u16string_view devicePath);

// Removes an empty folder. False when it is missing, not empty or not a folder.
bool RemoveFolder(std::u16string_view devicePath);

// Deletes a file (never a folder). False when it is missing or cannot be deleted.
bool DeleteFile(std::u16string_view devicePath);

// Copies a file, keeping its last-write time. When `failIfExists` is false an existing target
// file is replaced; otherwise an existing target makes the copy fail and stays untouched.
bool CopyFile(std::u16string_view fromDevicePath, std::u16string_view toDevicePath,
              bool failIfExists);

// Moves (renames) a file or folder. Never replaces: when the target exists (in any letter
// case) the move fails and both stay as they were. Moves across file systems (onto a storage
// card) copy and then delete; a failed copy leaves no partial target behind.
bool MoveFile(std::u16string_view fromDevicePath, std::u16string_view toDevicePath);

bool FileExists(std::u16string_view devicePath);    // a file (not a folder) exists
bool FolderExists(std::u16string_view devicePath);  // a folder exists

// Ticks of 100 ns since 1601-01-01 UTC (a FILETIME value).
using FileTime = uint64_t;
FileTime FileTimeFromUnix(int64_t seconds, int64_t nanoseconds);

// Last-write time of a file or folder; false when it does not exist.
bool LastWriteTime(std::u16string_view devicePath, FileTime* out);

// ---- File search ------------------------------------------------------------------------

// Whether `name` matches a wildcard pattern of the system: `*` stands for any run of
// characters, `?` for exactly one; letter case is ignored. As on the handheld, a pattern
// ending in ".*" also matches names without any dot ("*.*" matches every name).
bool MatchWildcard(std::u16string_view pattern, std::u16string_view name);

struct FoundFile {
    std::u16string name;  // the entry's own name, as stored on the host
    bool isFolder = false;
    uint64_t size = 0;  // bytes; 0 for folders
    FileTime lastWrite = 0;
};

// The entries of a folder whose names match the last component of `devicePattern`
// ("\\My Documents\\NewsGroups\\*.eco", "\\Program Files\\Pelorin\\Transport*.DLL").
// "." and ".." are never listed. Sorted by name, ignoring case. A missing folder gives an
// empty list.
std::vector<FoundFile> FindFiles(std::u16string_view devicePattern);

// ---- Storage cards ----------------------------------------------------------------------

// Marker file that makes a top-level folder of the root count as a storage card.
inline constexpr char kStorageCardMarker[] = ".storage-card";

// Names of the storage cards: the top-level folders of the root that are mount points (their
// device id differs from the root's, so a symlink to a mounted card counts) or that hold the
// marker file. Sorted by name, ignoring case.
std::vector<std::u16string> StorageCards();

}  // namespace platform
