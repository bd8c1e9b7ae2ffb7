/*
 * Answers which device folder holds the databases and carries out a move of them to another
 * folder. The folder comes from the DatabasePath setting or, when that names nothing, from a
 * search whose answer is written back, so later calls skip the search. A move goes through checks
 * that change no file, then the caller's confirmation, then the file moves, and the setting
 * switches last. If one file fails to move, those already moved are sent back and the setting
 * stays.
 */
#include "shared/settings/database_folder.h"

#include "shared/settings/busy_markers.h"

#include <sys/stat.h>

#include "platform/codepage.h"
#include "platform/device.h"

namespace settings {
namespace {

constexpr char16_t kAllFilesPattern[] = u"\\*.*";

// Trims the whole run of backslashes, so "\Card\NewsGroups\\" gives "\Card\NewsGroups" and "\"
// alone gives an empty string, which callers must handle.
std::u16string WithoutTrailingBackslashes(std::u16string_view path) {
    while (!path.empty() && path.back() == u'\\')
        path.remove_suffix(1);
    return std::u16string(path);
}

std::u16string FindDatabaseFolder() {
    if (HoldsDatabase(kMainMemoryDatabaseFolder))
        return kMainMemoryDatabaseFolder;
    for (const auto& card : platform::StorageCards()) {
        std::u16string folder = CardDatabaseFolder(card);
        if (HoldsDatabase(folder))
            return folder;
    }
    return kMainMemoryDatabaseFolder;
}

// Compares device and inode together, since an inode number is unique only within one file system.
// A path that cannot be examined, such as a target not created yet, counts as a different folder.
bool SameHostFolder(std::u16string_view a, std::u16string_view b) {
    struct stat sa;
    struct stat sb;
    return stat(platform::HostPath(a).c_str(), &sa) == 0 &&
           stat(platform::HostPath(b).c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// A marker left by a program that ended without closing does not count.
bool AnyGroupOrOutboxBusy(const SettingsStore& store) {
    std::u16string name;
    // MarkerHeldBy deletes nothing, even for a stale marker, so the enumeration index stays valid
    // while the loop runs.
    for (uint32_t i = 0; store.EnumerateNames(i, &name); ++i) {
        if (IsMarkerName(name) && MarkerHeldBy(name) != MarkerHolder::kNone)
            return true;
    }
    return false;
}

MoveDatabaseResult Refuse(std::u16string error) {
    MoveDatabaseResult result;
    result.outcome = MoveOutcome::kRefused;
    result.error = std::move(error);
    return result;
}

}  // namespace

std::u16string CardDatabaseFolder(std::u16string_view cardName) {
    return u"\\" + std::u16string(cardName) + u"\\" + kCardDatabaseSubfolder;
}

bool HoldsDatabase(std::u16string_view folder) {
    // A folder that merely has a matching name, such as "old.eco", does not count as a group file.
    for (const auto& file : platform::FindFiles(std::u16string(folder) + kGroupFilePattern)) {
        if (!file.isFolder)
            return true;
    }
    return false;
}

std::u16string DatabaseFolder(SettingsStore& store) {
    const std::u16string stored = store.ReadString(kDatabasePath.name);
    std::u16string folder = WithoutTrailingBackslashes(stored);
    // A path of nothing but backslashes names no folder: find one as if none were set.
    if (folder.empty())
        folder = FindDatabaseFolder();
    // Writes after a search or a trim; a stored path that was already in normal form causes no
    // write.
    if (folder != stored)
        store.WriteString(kDatabasePath.name, folder);
    return folder;
}

std::u16string DatabaseFolder() {
    SettingsStore store;
    return DatabaseFolder(store);
}

MoveDatabaseResult MoveDatabase(SettingsStore& store, std::u16string_view newFolder,
                                const MoveDatabaseHooks& hooks) {
    const std::u16string oldFolder = DatabaseFolder(store);
    const std::u16string target = WithoutTrailingBackslashes(newFolder);
    MoveDatabaseResult result;
    // The current folder is never empty, so an empty target passes this test and is refused by the
    // next one.
    if (target == oldFolder)
        return result;
    if (target.empty())
        return Refuse(u"No folder is given for the database.");
    if (AnyGroupOrOutboxBusy(store)) {
        return Refuse(u"A group or the outbox is in use. The database was not moved.");
    }

    // Another spelling of the same folder: only the setting changes.
    const bool sameFolder = SameHostFolder(oldFolder, target);
    std::vector<std::u16string> files;
    if (!sameFolder) {
        // The names are collected before anything moves, so the moves cannot disturb the
        // enumeration. Subfolders are not listed and stay where they are.
        for (const auto& file : platform::FindFiles(oldFolder + kAllFilesPattern)) {
            if (!file.isFolder)
                files.push_back(file.name);
        }
    }
    std::vector<std::u16string> conflicts;
    for (const auto& name : files) {
        const std::u16string there = target + u"\\" + name;
        // A folder of the same name blocks a file as well. The loop goes through all names so that
        // the error can list each conflict at once.
        if (platform::FileExists(there) || platform::FolderExists(there))
            conflicts.push_back(name);
    }
    if (!conflicts.empty()) {
        std::u16string error = u"The folder " + target + u" already holds ";
        for (size_t i = 0; i < conflicts.size(); ++i) {
            if (i > 0)
                error += u", ";
            error += conflicts[i];
        }
        result = Refuse(error + u". The database was not moved.");
        result.conflicts = std::move(conflicts);
        return result;
    }

    if (hooks.confirm && !hooks.confirm()) {
        result.outcome = MoveOutcome::kDeclined;
        return result;
    }
    // Must be read before CreateFolder, because afterwards a folder made by this call looks like
    // one that was there already, and the rollback removes only the former.
    const bool targetExisted = platform::FolderExists(target);
    if (!platform::CreateFolder(target)) {
        return Refuse(u"The folder " + target + u" cannot be created. The database was not moved.");
    }
    if (hooks.waitCursor)
        hooks.waitCursor(true);
    std::vector<std::u16string> moved;
    // A failure does not stop the loop. With files A, B and C where B fails, A and C end up in
    // moved and B in leftBehind, and the branch below then returns A and C.
    for (const auto& name : files) {
        if (platform::MoveFile(oldFolder + u"\\" + name, target + u"\\" + name))
            moved.push_back(name);
        else
            result.leftBehind.push_back(name);
    }
    if (result.leftBehind.empty()) {
        // For another spelling of the same folder, removing the old path would aim at the target
        // itself.
        if (!sameFolder)
            platform::RemoveFolder(oldFolder);
        store.WriteString(kDatabasePath.name, target);
        result.newFolder = target;
        result.outcome = MoveOutcome::kMoved;
    } else {
        // A database split over two folders would lose the groups of one of them: everything
        // goes back where it was.
        for (const auto& name : moved) {
            if (!platform::MoveFile(target + u"\\" + name, oldFolder + u"\\" + name))
                result.notMovedBack.push_back(name);
        }
        if (!targetExisted)
            platform::RemoveFolder(target);  // only when empty
        result.outcome = MoveOutcome::kPartlyMoved;
    }
    if (hooks.waitCursor)
        hooks.waitCursor(false);
    return result;
}

}  // namespace settings
