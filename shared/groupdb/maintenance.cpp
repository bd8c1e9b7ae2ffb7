// Pack, backup, restore, autorestore and unsubscribe.
#include "shared/groupdb/maintenance.h"

#include <set>
#include <thread>

#include "platform/device.h"
#include "platform/durable_file.h"
#include "platform/timezone.h"
#include "shared/groupdb/group_database.h"
#include "shared/groupdb/group_files.h"
#include "shared/groupdb/group_list.h"
#include "shared/message/dates.h"
#include "shared/progress/progress.h"
#include "shared/settings/database_folder.h"
#include "shared/settings/group_state.h"
#include "shared/settings/settings_store.h"
#include "shared/store/blob_file.h"
#include "shared/store/key_index.h"
#include "shared/store/record_file.h"

namespace groupdb {
namespace {

namespace durable = platform::durable;
using store::StoreStatus;

constexpr int64_t kSecondsPerDay = 86400;
constexpr char16_t kQuestionHead[] = u"WARNING\r\nGroup database ";
constexpr char16_t kQuestionTail[] = u" will be restored from backup. Are you sure?";

int64_t SecondsOf(const message::DateTime& t) {
    const int64_t month = t.month >= 1 && t.month <= 12 ? t.month : 1;
    return message::DaysFromCivil(t.year, static_cast<int>(month), t.day) * kSecondsPerDay +
           t.hour * 3600 + t.minute * 60 + t.second;
}

// A pack's four temporary files.
struct PackTemporaries {
    std::unique_ptr<store::RecordFile> ttl;
    std::unique_ptr<store::KeyIndex> xtl;
    std::unique_ptr<store::KeyIndex> ytl;
    std::unique_ptr<store::BlobFile> bdy;

    bool Make(const GroupFiles& files, store::FileSystem* fs) {
        store::KeyIndex::Options options;
        options.fs = fs;
        const std::string xtlPath = files.Host(kParentIndexExt, kPackTempSuffix);
        const std::string ytlPath = files.Host(kIdIndexExt, kPackTempSuffix);
        const std::string bdyPath = files.Host(kBodiesExt, kPackTempSuffix);
        const std::string ttlPath = files.Host(kArticlesExt, kPackTempSuffix);
        // Each file is created, then opened, and the chain stops at the first failure. Pointers
        // not reached stay null, which Close allows for.
        return store::KeyIndex::Create(xtlPath, kKeyLength, fs) == StoreStatus::kOk &&
               store::KeyIndex::Open(xtlPath, store::CompareKeyStrings, &xtl, options) ==
                   StoreStatus::kOk &&
               store::KeyIndex::Create(ytlPath, kKeyLength, fs) == StoreStatus::kOk &&
               store::KeyIndex::Open(ytlPath, store::CompareKeyStrings, &ytl, options) ==
                   StoreStatus::kOk &&
               store::BlobFile::Create(bdyPath, fs) == StoreStatus::kOk &&
               store::BlobFile::Open(bdyPath, &bdy, fs) == StoreStatus::kOk &&
               store::RecordFile::Create(ttlPath, record_format::kSize, kUserWord, fs) ==
                   StoreStatus::kOk &&
               store::RecordFile::Open(ttlPath, &ttl, fs) == StoreStatus::kOk;
    }

    // Closes all four; false when any final write failed.
    bool Close() {
        bool ok = true;
        if (xtl)
            ok = xtl->Close() == StoreStatus::kOk && ok;
        if (ytl)
            ok = ytl->Close() == StoreStatus::kOk && ok;
        if (bdy)
            ok = bdy->Close() == StoreStatus::kOk && ok;
        if (ttl)
            ok = ttl->Close() == StoreStatus::kOk && ok;
        xtl.reset();
        ytl.reset();
        bdy.reset();
        ttl.reset();
        return ok;
    }
};

// Copies one blob from the group's .bdy to the temporary, byte for byte.
bool CopyBlob(store::BlobFile* from, store::BlobFile* to, int32_t offset, int32_t* newOffset,
              std::string* buffer) {
    return from->Read(offset, buffer) == StoreStatus::kOk &&
           to->Append(buffer->data(), static_cast<int32_t>(buffer->size()), newOffset) ==
               StoreStatus::kOk;
}

}  // namespace

// ---- Pack -----------------------------------------------------------------------------------

bool GroupDatabase::Pack(const PackOptions& options) {
    if (!IsOpen() || !ttl_ || !bdy_ || !xtl_)
        return false;
    const int32_t count = ttl_->Count();
    // An empty group is already packed: success without temporaries or a journal.
    if (count == 0)
        return true;
    progress::Progress* progress = options.progress;
    if (progress != nullptr) {
        progress->SetText(options.owner, header_.groupName());
        progress->SetIcon(options.owner, progress::kIconPack);
    }
    bool deleteRead = false;
    {
        settings::SettingsStore store;
        deleteRead = store.ReadInt(settings::kDeleteReadDuringPack.name) != 0;
    }
    const GroupFiles files{folder_, baseName_};
    PackTemporaries temp;
    if (!temp.Make(files, options_.fs)) {
        temp.Close();
        return false;
    }
    if (progress != nullptr)
        progress->SetRange(options.owner, 0, count);

    // A caller can fix the time for the age test; 0 means the clock.
    const int64_t now = options.nowSeconds != 0 ? options.nowSeconds : platform::NowSeconds();
    const int32_t keepDays = header_.keepDays();
    bool failed = false;
    bool cancelled = false;
    ArticleRecord record;
    std::string blob;
    for (int32_t i = 0; i < count; ++i) {
        std::this_thread::yield();
        if (!ReadRecord(i, &record)) {
            failed = true;
            break;
        }
        const bool locked = record.IsLocked();
        const bool deleted = record.IsDeleted();
        bool stays;
        // Without an age limit only the deleted mark removes an article. The read setting and the
        // `structured` option play no part here.
        if (keepDays == kKeepForever) {
            stays = locked || !deleted;
        } else {
            // The limit is inclusive: with keepDays 30 an article stays until exactly 2592000
            // seconds after its date and goes one second later. The cast keeps the product in 64
            // bits.
            const bool fresh =
                SecondsOf(record.time()) + static_cast<int64_t>(keepDays) * kSecondsPerDay >= now;
            // A lock outweighs everything. Otherwise an article must be undeleted, fresh and, when
            // read articles are to go, unread. With `structured`, one whose id is some article's
            // parent key stays even if deleted or old, so that its replies keep their parent. The
            // lookup uses the old index, so a reply that this pack drops still counts.
            stays = locked ||
                    (!deleted && fresh && (!record.HasFlag(kArticleRead) || !deleteRead)) ||
                    (options.structured && xtl_->Find(record.messageIdKey()) == StoreStatus::kOk);
        }
        if (stays) {
            int32_t offset = 0;
            // The source goes first; it is copied whenever the record claims one, so that no
            // record keeps an offset into the old file.
            if (record.HasFlag(kArticleHasSource)) {
                if (!CopyBlob(bdy_.get(), temp.bdy.get(), record.sourceOffset(), &offset, &blob)) {
                    failed = true;
                    break;
                }
                record.SetSourceOffset(offset);
            }
            if (record.HasFlag(kArticleHasText)) {
                if (!CopyBlob(bdy_.get(), temp.bdy.get(), record.textOffset(), &offset, &blob)) {
                    failed = true;
                    break;
                }
                record.SetTextOffset(offset);
            }
            // Both indexes must hold the new record number, not `i`: when record 1 is dropped, old
            // record 2 becomes number 1. The append therefore comes first, after the offsets in
            // the record have been updated.
            int32_t number = 0;
            if (temp.ttl->Append(record.bytes(), &number) != StoreStatus::kOk ||
                temp.xtl->Insert(record.parentKey(), number) != StoreStatus::kOk ||
                temp.ytl->Insert(record.messageIdKey(), number) != StoreStatus::kOk) {
                failed = true;
                break;
            }
        }
        if (progress != nullptr) {
            // Position i + 1 counts finished articles, so the last one reaches `count`. A cancel
            // is noticed between articles and takes effect even after the last.
            progress->SetPosition(options.owner, i + 1);
            if (!progress->Continues(options.owner)) {
                cancelled = true;
                break;
            }
        }
    }
    // Closing comes before the result is judged, since a final write can still fail here and must
    // stop the commit.
    if (!temp.Close())
        failed = true;
    if (failed || cancelled)
        return false;  // the group stays open and unchanged; the temporaries stay

    // Commit: the temporaries are complete once synced; the journal then says they replace the
    // group's files, and the replacements are carried out from it (again after a crash).
    for (const char16_t* ext : kPackedFileExts) {
        // A file that cannot be synced ends the pack while the group is still open on its old
        // files.
        if (!durable::SyncFile(files.Host(ext, kPackTempSuffix)))
            return false;
        durable::Step("pack temporary synced");
    }
    // The group's files must be closed before others are renamed over them, and opened again
    // afterwards so that this object sees the new contents.
    CloseFiles();  // the busy marker stays through the replacement
    bool journaled = WriteJournal(files, JournalKind::kPack);
    if (journaled)
        RollForward(files);
    // Runs in both cases: without a journal it opens the old files again, and the false result
    // below reports that nothing was packed. If opening fails, the full Close ends the use of the
    // group.
    if (!OpenFiles()) {
        Close();
        return false;
    }
    return journaled;
}

// ---- Backup and restore ---------------------------------------------------------------------

namespace {

// The backup order with the header copy last, and deletion with it first: ".eco.backup"
// exists only beside a complete set.
constexpr size_t kHeaderIndex = 0;

}  // namespace

// The .eco backup marks the set as complete, so its removal is synced before the rest is touched.
// After a crash in the loop, BackupExists reports no backup instead of offering a partial one.
// Callers here hold the group's marker.
void DeleteBackups(std::u16string_view baseName) {
    const GroupFiles files = GroupFiles::InDatabaseFolder(baseName);
    const std::string header = files.Host(kHeaderExt, kBackupSuffix);
    durable::Remove(header);
    durable::SyncFolderOf(header);
    durable::Step("backup marker deleted");
    for (const char16_t* ext : kGroupFileExts) {
        durable::Remove(files.Host(ext, kBackupSuffix));
        durable::Step("backup deleted");
    }
    durable::SyncFolderOf(header);
}

// Holds the group for the life of the object. The constructor cannot report failure, so callers
// test held() first; an empty name is never held.
ExclusiveHold::ExclusiveHold(std::u16string_view baseName)
    : base_(baseName),
      held_(!base_.empty() && HoldBusy(base_, settings::MarkerClaim::kExclusive)) {}

ExclusiveHold::~ExclusiveHold() {
    // A refused hold must not release a marker that belongs to someone else.
    if (held_)
        ReleaseBusy(base_);
}

namespace {}  // namespace

// Looks only at the .eco copy, which is written last and deleted first. It ignores the marker, so
// code that already holds the group can use it.
bool BackupExists(std::u16string_view baseName) {
    const GroupFiles files = GroupFiles::InDatabaseFolder(baseName);
    return durable::Exists(files.Host(kHeaderExt, kBackupSuffix));
}

// Answers false for a busy group even when a backup exists, as the set may be changing at that
// moment.
bool HasBackup(std::u16string_view baseName) {
    if (baseName.empty() || IsBusy(baseName))
        return false;
    return BackupExists(baseName);
}

bool Backup(std::u16string_view baseName) {
    const ExclusiveHold hold(baseName);
    if (!hold.held())
        return false;
    const GroupFiles files = GroupFiles::InDatabaseFolder(baseName);
    // An interrupted pack or restore is finished first; otherwise the copy could mix old and new
    // files.
    RollForward(files);
    // Old copies go before new ones are made, so the set never mixes two backups. The price is
    // that a failed backup leaves none.
    DeleteBackups(baseName);
    for (size_t i = 0; i < kGroupFileCount; ++i) {
        // With seven files, i = 0 gives index 1 and i = 6 gives 7 % 7 = 0.
        const size_t at = (i + 1) % kGroupFileCount;  // .ttl ... .ids, then .eco
        const std::string file = files.Host(kGroupFileExts[at]);
        if (!durable::Exists(file))
            continue;  // such as a missing .art
        if (!durable::Copy(file, files.Host(kGroupFileExts[at], kBackupSuffix))) {
            DeleteBackups(baseName);
            return false;
        }
        durable::Step(at == kHeaderIndex ? "backup complete" : "file backed up");
    }
    // A group without an .eco file skips that copy, so the result is false even if other files
    // were copied.
    return durable::Exists(files.Host(kHeaderExt, kBackupSuffix));
}

bool Restore(std::u16string_view baseName) {
    const ExclusiveHold hold(baseName);
    if (!hold.held())
        return false;
    const GroupFiles files = GroupFiles::InDatabaseFolder(baseName);
    // This may complete an earlier restore, which deletes its backups. The test below then finds
    // none, and the call succeeds with nothing left to do.
    RollForward(files);
    if (!BackupExists(baseName))
        return true;
    // Copy every backup beside its file, then commit all replacements at once.
    for (const char16_t* ext : kGroupFileExts) {
        const std::string backup = files.Host(ext, kBackupSuffix);
        const std::string restored = files.Host(ext, kRestoreSuffix);
        // A leftover from an earlier attempt must go even when this file has no backup, because
        // the journal would rename it over the group's file.
        durable::Remove(restored);
        if (!durable::Exists(backup))
            continue;
        if (!durable::Copy(backup, restored)) {
            // No journal exists yet, so the group's files are unchanged and the backups remain for
            // another attempt.
            DiscardTemporaries(files);
            return false;
        }
        durable::Step("backup copied");
    }
    // What transports remembered about the group's last download describes articles that the
    // restore takes away again: forgotten before the journal commits the restore, so that no
    // crash leaves it behind a restored group (forgetting too much only costs a download).
    settings::ForgetGroupState(baseName);
    if (!WriteJournal(files, JournalKind::kRestore)) {
        DiscardTemporaries(files);
        return false;
    }
    // Renames the copies into place and then deletes the backups, so the same backup is not
    // offered again.
    RollForward(files);
    return true;
}

std::u16string AutorestoreQuestion(std::u16string_view baseName) {
    std::u16string question = kQuestionHead;
    question += baseName;
    question += kQuestionTail;
    return question;
}

// Finishes interrupted work, then offers each backup found. Returns how many questions were due,
// not how many groups were restored.
int32_t Autorestore(const AutorestoreAsk& ask) {
    int32_t asked = 0;
    // Only groups with a journal or a backup have anything to do: one look at the folder finds
    // them, and the others are passed over without taking their marker.
    std::set<std::u16string> pending;
    const std::u16string backupSuffix = std::u16string(kHeaderExt) + kBackupSuffix;
    for (const platform::FoundFile& file :
         platform::FindFiles(settings::DatabaseFolder() + u"\\*")) {
        if (file.isFolder)
            continue;
        const std::u16string name = platform::FoldCase(file.name);
        for (std::u16string_view suffix :
             {std::u16string_view(kJournalExt), std::u16string_view(backupSuffix)}) {
            // The name must be longer than the suffix, so that a base name remains:
            // "news.eco.backup" gives "news". A group with both a journal and a backup enters the
            // set once.
            if (name.size() > suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                pending.insert(name.substr(0, name.size() - suffix.size()));
        }
    }
    if (pending.empty())
        return 0;
    for (const std::u16string& base : ListGroups()) {
        // The set holds folded names while ListGroups keeps the letter case of the files, so the
        // name is folded for the lookup.
        if (pending.count(platform::FoldCase(base)) == 0)
            continue;
        bool wanted = false;
        {
            const ExclusiveHold hold(base);
            // A busy group is passed over and not counted; its journal and backup wait for a later
            // call.
            if (!hold.held())
                continue;
            RollForward(GroupFiles::InDatabaseFolder(base));
            // Asked only after the roll-forward, which may have used up the backup.
            wanted = BackupExists(base);
        }
        if (!wanted)
            continue;
        ++asked;
        // The question may take long: the group is not held while it is asked.
        if (ask && ask(AutorestoreQuestion(base), base)) {
            Restore(base);
        } else {
            const ExclusiveHold hold(base);
            if (hold.held())
                DeleteBackups(base);
        }
    }
    return asked;
}

bool Unsubscribe(GroupDatabase* db, std::u16string_view baseName) {
    // An open database holds the group's marker itself, so it is closed before the exclusive hold
    // is tried. It stays closed even when the hold is refused and nothing is deleted.
    if (db != nullptr)
        db->Close();
    const ExclusiveHold hold(baseName);
    if (!hold.held())
        return false;
    const GroupFiles files = GroupFiles::InDatabaseFolder(baseName);
    for (const char16_t* ext : kGroupFileExts)
        durable::Remove(files.Host(ext));
    // Also removes the journal, so that a later roll-forward finds nothing to rename into the
    // emptied group. Finished backups stay.
    DiscardTemporaries(files);
    settings::ForgetGroupState(baseName);
    return true;
}

}  // namespace groupdb
