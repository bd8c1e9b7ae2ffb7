// The database folder: where every group database, the outbox files and the key map live.
//
// DatabaseFolder() finds it once (main memory first, then the storage cards) and keeps it in
// the DatabasePath setting; every module asks it whenever it needs the folder. Paths are
// device paths (see platform/device.h), without trailing backslash.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/settings/settings_store.h"

namespace settings {

// The folder in main memory, and the name of the folder on a storage card ("\\<card>\\NewsGroups").
inline constexpr char16_t kMainMemoryDatabaseFolder[] = u"\\My Documents\\NewsGroups";
inline constexpr char16_t kCardDatabaseSubfolder[] = u"NewsGroups";
// Every list of groups enumerates this pattern in the database folder.
inline constexpr char16_t kGroupFilePattern[] = u"\\*.eco";

// "\\<card>\\NewsGroups".
std::u16string CardDatabaseFolder(std::u16string_view cardName);

// Whether the folder holds at least one group file (a file, not a folder, matching *.eco).
bool HoldsDatabase(std::u16string_view folder);

// The database folder: DatabasePath when set; otherwise main memory when it holds a group,
// else the first storage card (in enumeration order) whose NewsGroups folder holds one, else
// main memory. Trailing backslashes are removed, and the answer is stored in DatabasePath.
// The folder itself is not created; callers that write into it create it first
// (platform::CreateFolder).
std::u16string DatabaseFolder(SettingsStore& store);
std::u16string DatabaseFolder();

// Moving the whole database to another folder (the "Articles Storage" field of the Misc page).
// The caller has checked that no group is open in the reader.

// The question asked before moving (Yes / No, caption kMoveQuestionCaption).
inline constexpr char16_t kMoveQuestion[] =
    u"Database placement changed. Are you sure to move database to new location?";
inline constexpr char16_t kMoveQuestionCaption[] = u"Database";

struct MoveDatabaseHooks {
    // Asks kMoveQuestion; true for Yes. When not set the move goes ahead.
    std::function<bool()> confirm;
    // Shows (true) and hides (false) the wait cursor around the file moves. Optional.
    std::function<void(bool)> waitCursor;
};

// clang-format off
enum class [[nodiscard]] MoveOutcome {
    // clang-format on
    kUnchanged,  // the new folder is the current one: nothing to do, nothing asked
    kDeclined,   // the user answered No: nothing changed
    kMoved,      // every file moved, DatabasePath names the new folder
    // Some files could not be moved: the ones that had moved were moved back and DatabasePath
    // still names the old folder. `leftBehind` names the files that did not move,
    // `notMovedBack` those that moved but could not go back (they are in the new folder now).
    kPartlyMoved,
    kRefused,  // nothing moved and DatabasePath unchanged; see `error`
};

struct [[nodiscard]] MoveDatabaseResult {
    MoveOutcome outcome = MoveOutcome::kUnchanged;
    std::u16string newFolder;                  // kMoved: the folder written to DatabasePath
    std::vector<std::u16string> leftBehind;    // kPartlyMoved: names that could not be moved
    std::vector<std::u16string> notMovedBack;  // kPartlyMoved: names stranded in the new folder
    std::vector<std::u16string> conflicts;     // kRefused: names that exist in both folders
    std::u16string error;                      // kRefused: a text for the user
};

// Moves every file of the current database folder into `newFolder` under the same name,
// removes the old folder and writes the new path. The path switches only when every file
// moved: when one cannot be moved, the files already moved go back to the old folder, the
// new folder is removed again when this call created it and is empty, and DatabasePath stays
// (kPartlyMoved). Before asking, the move is refused, with nothing changed:
//  - when the new folder already holds a file of the same name as one to be moved (moving
//    would mix two databases' files, or leave a group split over two folders);
//  - when a group or the outbox is busy (its marker is held by a running program, this one
//    included), since that program is working on the files;
//  - when `newFolder` is empty; and, after a Yes, when the new folder cannot be created.
// Another spelling of the current folder only changes the setting.
MoveDatabaseResult MoveDatabase(SettingsStore& store, std::u16string_view newFolder,
                                const MoveDatabaseHooks& hooks);

}  // namespace settings
