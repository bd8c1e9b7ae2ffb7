// The file set of one group by base name, the busy marker, and the roll-forward of an
// interrupted pack or restore. Internal to the group database.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "shared/settings/busy_markers.h"

namespace groupdb {

// The seven files, in the order of backups: .eco, .ttl, .art, .bdy, .xtl, .ytl, .ids.
constexpr size_t kGroupFileCount = 7;
extern const char16_t* const kGroupFileExts[kGroupFileCount];
// The four files pack replaces, in the order it replaces them.
constexpr size_t kPackedFileCount = 4;
extern const char16_t* const kPackedFileExts[kPackedFileCount];

struct GroupFiles {
    std::u16string folder;  // device path with a trailing backslash
    std::u16string base;

    // The files of `base` in the database folder (the folder is created when missing).
    static GroupFiles InDatabaseFolder(std::u16string_view base);
    std::u16string Device(std::u16string_view ext, std::u16string_view suffix = u"") const;
    std::string Host(std::u16string_view ext, std::u16string_view suffix = u"") const;
};

// ---- Busy marker ------------------------------------------------------------------------
// Held by anyone (this process included) and not stale.
bool IsBusy(std::u16string_view base);
// Takes one hold on the group's marker (see settings/busy_markers.h); false when busy.
bool HoldBusy(std::u16string_view base, settings::MarkerClaim claim);
void ReleaseBusy(std::u16string_view base);

// ---- Journal ----------------------------------------------------------------------------
// What a journal commits: its presence means that every temporary it names is complete and
// synced, and that they replace the group's files.
enum class JournalKind { kPack, kRestore };
// Writes the journal (atomically, synced). False when it cannot be written.
bool WriteJournal(const GroupFiles& files, JournalKind kind);
// Carries out what the journal commits (renames that have not happened yet, the deletions that
// follow) and removes it. Nothing to do without a journal. An unreadable journal is removed
// (its temporaries were never renamed). Idempotent; safe after a crash at any point.
void RollForward(const GroupFiles& files);
// Deletes the journal and every temporary of pack, restore and copies.
void DiscardTemporaries(const GroupFiles& files);

}  // namespace groupdb
