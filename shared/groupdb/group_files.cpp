/*
 * Builds the names of a group's files, guards the group with a busy marker and replaces its files
 * through a journal. Pack or restore first completes its temporaries, then WriteJournal makes the
 * decision durable, and RollForward renames the temporaries over the group's files and removes the
 * journal. A crash before the journal leaves the old files in force; after it, the next
 * RollForward finishes the work. DiscardTemporaries drops the work instead.
 */
#include "shared/groupdb/group_files.h"

#include "platform/codepage.h"
#include "platform/device.h"
#include "platform/durable_file.h"
#include "shared/groupdb/format.h"
#include "shared/settings/busy_markers.h"
#include "shared/settings/database_folder.h"
#include "shared/settings/settings_store.h"

namespace groupdb {

// The header extension stays at index 0: backup copies start after it and wrap round to it.
const char16_t* const kGroupFileExts[kGroupFileCount] = {
    kHeaderExt, kArticlesExt, kLegacyExt, kBodiesExt, kParentIndexExt, kIdIndexExt, kSeenIndexExt,
};
const char16_t* const kPackedFileExts[kPackedFileCount] = {
    kBodiesExt,
    kArticlesExt,
    kIdIndexExt,
    kParentIndexExt,
};

namespace {

namespace durable = platform::durable;

// The journal's whole content per kind. Anything else is not a journal of ours.
constexpr char kPackJournal[] = "pelorin group journal 1\npack\n";
constexpr char kRestoreJournal[] = "pelorin group journal 1\nrestore\n";
// The two valid texts are 29 and 32 bytes long.
constexpr size_t kJournalMaxBytes = 256;
constexpr char16_t kCopyPartSuffix[] = u".part";  // durable::Copy's temporary

}  // namespace

GroupFiles GroupFiles::InDatabaseFolder(std::u16string_view base) {
    GroupFiles files;
    files.folder = settings::DatabaseFolder();
    platform::CreateFolder(files.folder);
    files.folder.push_back(u'\\');
    files.base = std::u16string(base);
    return files;
}

// Plain joining with no separators added, so `folder` must already end in a backslash: base "news"
// with ".eco" and ".backup" gives "news.eco.backup".
std::u16string GroupFiles::Device(std::u16string_view ext, std::u16string_view suffix) const {
    std::u16string path = folder;
    path += base;
    path += ext;
    path += suffix;
    return path;
}

std::string GroupFiles::Host(std::u16string_view ext, std::u16string_view suffix) const {
    return platform::HostPath(std::u16string_view(Device(ext, suffix)));
}

bool IsBusy(std::u16string_view base) {
    return settings::MarkerHeldBy(settings::BusyMarkerName(base)) != settings::MarkerHolder::kNone;
}

bool HoldBusy(std::u16string_view base, settings::MarkerClaim claim) {
    return settings::AcquireMarker(settings::BusyMarkerName(base), claim);
}

void ReleaseBusy(std::u16string_view base) {
    settings::ReleaseMarker(settings::BusyMarkerName(base));
}

bool WriteJournal(const GroupFiles& files, JournalKind kind) {
    const char* content = kind == JournalKind::kPack ? kPackJournal : kRestoreJournal;
    // The temporaries' names must be on disk before the journal that refers to them.
    const std::string journal = files.Host(kJournalExt);
    if (!durable::SyncFolderOf(journal))
        return false;
    const bool ok = durable::WriteWhole(journal, content);
    durable::Step("journal written");
    return ok;
}

// The content must match one of the two texts exactly; with any other content no file is renamed
// and only the journal goes.
void RollForward(const GroupFiles& files) {
    const std::string journal = files.Host(kJournalExt);
    if (!durable::Exists(journal))
        return;
    std::string content;
    durable::ReadWhole(journal, &content, kJournalMaxBytes);
    if (content == kPackJournal) {
        for (const char16_t* ext : kPackedFileExts) {
            durable::Rename(files.Host(ext, kPackTempSuffix), files.Host(ext));
            durable::Step("pack file replaced");
        }
        // The renames must be on disk before the journal goes, or a crash could keep its removal
        // and lose a rename.
        durable::SyncFolderOf(journal);
        // Record numbers changed: forget the article last shown in the group.
        settings::SettingsStore store;
        store.Delete(files.base);
    } else if (content == kRestoreJournal) {
        for (const char16_t* ext : kGroupFileExts) {
            durable::Rename(files.Host(ext, kRestoreSuffix), files.Host(ext));
            durable::Step("restored file replaced");
        }
        // Backups are deleted only after the restored files are durably in place.
        durable::SyncFolderOf(journal);
        // The .eco backup goes first, so a partly deleted set no longer counts as a backup.
        for (const char16_t* ext : kGroupFileExts) {
            durable::Remove(files.Host(ext, kBackupSuffix));
            durable::Step("backup deleted");
        }
        durable::SyncFolderOf(journal);
    }
    durable::Remove(journal);
    durable::SyncFolderOf(journal);
    durable::Step("journal removed");
}

void DiscardTemporaries(const GroupFiles& files) {
    // The journal goes before the temporaries it refers to. Finished backups are not touched here,
    // only their partial copies.
    durable::Remove(files.Host(kJournalExt));
    durable::Remove(files.Host(kJournalExt, kCopyPartSuffix));
    for (const char16_t* ext : kGroupFileExts) {
        durable::Remove(files.Host(ext, kPackTempSuffix));
        durable::Remove(files.Host(ext, kRestoreSuffix));
        durable::Remove(files.Host(ext, std::u16string(kRestoreSuffix) + kCopyPartSuffix));
        durable::Remove(files.Host(ext, std::u16string(kBackupSuffix) + kCopyPartSuffix));
    }
}

}  // namespace groupdb
