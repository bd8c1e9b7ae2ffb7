// The rows of the group list and the commands on one group, over the group database. No
// widget here: the list view shows the rows and asks the questions; these functions do the
// work and say why they could not.
//
// A group that another program is synchronizing is listed as busy with the counts last cached
// in its header; a group waiting to be restored from its backup and a damaged one are told
// apart. Nothing here ever touches the files of a busy group.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/groupdb/group_database.h"

namespace shell {

// The state icons of the list, by index.
enum class GroupIcon : int32_t {
    kNormal = 0,
    kHasNew = 1,
    kPassive = 2,
    kBusy = 3,
    kBroken = 4,
};

enum class GroupState {
    kReady,    // counted
    kBusy,     // open in another program (or in this one): cached counts
    kRestore,  // a backup waits to be restored or discarded: cached counts
    kDamaged,  // the header or the article list cannot be read: no counts
};

struct GroupRow {
    std::u16string baseName;  // the row's text: the group's file name without ".eco"
    GroupState state = GroupState::kDamaged;
    GroupIcon icon = GroupIcon::kBroken;
    groupdb::GroupCounts counts;
    int32_t signature = -1;  // the group's transport; -1 when its header cannot be read
};

// The row of one group.
GroupRow ReadGroupRow(std::u16string_view baseName);

// Whether a row belongs in the list of the transport with `signature`. A group whose header
// cannot be read is listed under every transport, so that it can be seen and unsubscribed.
bool RowBelongsTo(const GroupRow& row, int32_t signature);

// Every row of the database folder's groups for one transport, in name order. `keepGoing` is
// asked before each group (the progress display's "continue"); rows read so far are kept
// when it answers false. `each` (optional) sees every group's row, listed or not.
std::vector<GroupRow> LoadGroupRows(int32_t signature, const std::function<bool()>& keepGoing,
                                    const std::function<void(const GroupRow&)>& each = {});
// The same, telling `found` (before the first row) how many groups the folder has.
std::vector<GroupRow> LoadGroupRows(int32_t signature, const std::function<bool()>& keepGoing,
                                    const std::function<void(size_t)>& found,
                                    const std::function<void(const GroupRow&)>& each);

// ---- Commands on one group -------------------------------------------------------------------

// clang-format off
enum class [[nodiscard]] GroupCommandResult {
    // clang-format on
    kDone,
    kBusy,        // open elsewhere: "Selected group is busy. Please wait."
    kCannotOpen,  // the group's files cannot be opened: the row stays as it was
};

inline constexpr char16_t kGroupBusyMessage[] = u"Selected group is busy. Please wait.";
inline constexpr char16_t kGroupBusyCaption[] = u"Wait";

// Each opens the group, works, and closes it. A busy group is refused before anything is
// opened.
GroupCommandResult DeleteAllArticles(std::u16string_view baseName);
GroupCommandResult MarkAllArticles(std::u16string_view baseName, bool read);
GroupCommandResult TogglePassive(std::u16string_view baseName);
// Removes the group's files. Refused while the group is open anywhere.
GroupCommandResult UnsubscribeGroup(std::u16string_view baseName);

// The confirmation questions and their captions.
inline constexpr char16_t kDeleteAllQuestion[] =
    u"Are you sure to delete all articles from selected group?";
inline constexpr char16_t kDeleteAllCaption[] = u"Delete";
inline constexpr char16_t kUnsubscribeCaption[] = u"Unsubscribe";
std::u16string UnsubscribeQuestion(std::u16string_view groupName);

}  // namespace shell
