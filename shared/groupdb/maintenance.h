// Maintenance of group databases by base name: backup before a synchronization, restore after an
// interrupted one, autorestore of every group with a backup, unsubscribe. Pack is
// GroupDatabase::Pack. All of them work in the database folder.
//
// Crash safety: a group's files are only ever replaced by renaming complete, synced files over
// them, and pack and restore commit through a journal, so a crash at any point leaves each group
// as it was before or as it is after; a half-done backup is no backup (see FORMAT.md).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace groupdb {

class GroupDatabase;

// One exclusive hold on a group's busy marker for the length of a step on a group that is not
// open here (maintenance, checking): held() is false when the group is open anywhere, this
// process included. Released on destruction.
class ExclusiveHold {
  public:
    explicit ExclusiveHold(std::u16string_view baseName);
    ~ExclusiveHold();
    ExclusiveHold(const ExclusiveHold&) = delete;
    ExclusiveHold& operator=(const ExclusiveHold&) = delete;
    bool held() const { return held_; }

  private:
    std::u16string base_;
    bool held_;
};

// Backup, Restore and Unsubscribe hold the group's busy marker exclusively while they work: a
// group open anywhere (this process included) is refused.
//
// Copies the seven files to their backup names (the ".eco.backup" copy last: it is what makes
// the backup exist). False, with no backup left, when the group is busy or a copy fails.
bool Backup(std::u16string_view baseName);
// Deletes the seven backup files, ignoring missing ones.
void DeleteBackups(std::u16string_view baseName);
// The group's ".eco.backup" exists, whether or not the group is busy.
bool BackupExists(std::u16string_view baseName);
// The group is not busy and its ".eco.backup" exists.
bool HasBackup(std::u16string_view baseName);
// Puts the backups back in place of the group's files, all or nothing, and deletes them. True
// also when there was no backup (nothing done); false when the group is busy or a copy failed
// (group and backups unchanged).
bool Restore(std::u16string_view baseName);

// The question Autorestore asks, and its caption.
inline constexpr char16_t kAutorestoreCaption[] = u"Autorestore";
std::u16string AutorestoreQuestion(std::u16string_view baseName);

// Asks the user `question` (caption kAutorestoreCaption, Yes and No, exclamation icon) about
// the group `baseName`; true for Yes. The reader shows a message box; the headless tool asks on
// its terminal or answers from its command line.
using AutorestoreAsk =
    std::function<bool(const std::u16string& question, const std::u16string& baseName)>;

// For every group of the database folder that has a backup: asks, then restores (Yes) or
// deletes the backups (No). Also completes any interrupted pack or restore of groups that are
// not busy. Answers the number of groups asked about.
int32_t Autorestore(const AutorestoreAsk& ask);

// Closes `db` (when given) and deletes the group's seven files, ignoring missing ones, with any
// pack or restore leftovers. False, deleting nothing, when the group is still open elsewhere
// (another holder in this process or another program).
bool Unsubscribe(GroupDatabase* db, std::u16string_view baseName);

}  // namespace groupdb
