#include "reader/shell/group_rows.h"

#include "shared/groupdb/format.h"
#include "shared/groupdb/group_list.h"
#include "shared/groupdb/maintenance.h"
#include "shared/groupdb/records.h"

namespace shell {

namespace {

// The state outranks the counts: a busy passive group shows kBusy. Among ready groups passive
// outranks unread, so a passive group with 5 unread articles shows kPassive, not kHasNew.
GroupIcon IconOf(GroupState state, const groupdb::GroupCounts& counts) {
    switch (state) {
        case GroupState::kDamaged:
        case GroupState::kRestore:
            return GroupIcon::kBroken;
        case GroupState::kBusy:
            return GroupIcon::kBusy;
        case GroupState::kReady:
            break;
    }
    if (counts.passive)
        return GroupIcon::kPassive;
    return counts.unread > 0 ? GroupIcon::kHasNew : GroupIcon::kNormal;
}

}  // namespace

GroupRow ReadGroupRow(std::u16string_view baseName) {
    GroupRow row;
    row.baseName = std::u16string(baseName);
    groupdb::GroupHeader header;
    if (!groupdb::ReadGroupHeader(baseName, &header)) {
        row.state = GroupState::kDamaged;
    } else {
        row.signature = header.transportSignature();
        if (groupdb::GroupDatabase::IsBusy(baseName)) {
            row.state = GroupState::kBusy;
            row.counts = groupdb::CachedCounts(header);
        } else if (groupdb::BackupExists(baseName)) {  // not busy: looked at just above
            row.state = GroupState::kRestore;
            row.counts = groupdb::CachedCounts(header);
        } else if (groupdb::GroupDatabase::Counts(baseName, &row.counts)) {
            row.state = GroupState::kReady;
        } else if (groupdb::GroupDatabase::IsBusy(baseName)) {
            // Opened by another program between the two looks.
            row.state = GroupState::kBusy;
            row.counts = groupdb::CachedCounts(header);
        } else {
            row.state = GroupState::kDamaged;
            row.counts = groupdb::GroupCounts();
        }
    }
    row.icon = IconOf(row.state, row.counts);
    return row;
}

bool RowBelongsTo(const GroupRow& row, int32_t signature) {
    return row.signature < 0 || row.signature == signature;
}

std::vector<GroupRow> LoadGroupRows(int32_t signature, const std::function<bool()>& keepGoing,
                                    const std::function<void(const GroupRow&)>& each) {
    return LoadGroupRows(signature, keepGoing, std::function<void(size_t)>(), each);
}

std::vector<GroupRow> LoadGroupRows(int32_t signature, const std::function<bool()>& keepGoing,
                                    const std::function<void(size_t)>& found,
                                    const std::function<void(const GroupRow&)>& each) {
    std::vector<GroupRow> rows;
    const std::vector<std::u16string> names = groupdb::ListGroups();
    if (found)
        found(names.size());
    for (const std::u16string& base : names) {
        if (keepGoing && !keepGoing())
            break;
        GroupRow row = ReadGroupRow(base);
        // The callback must run before the move below, which may empty the row's texts; it also
        // gets the rows of other transports.
        if (each)
            each(row);
        if (RowBelongsTo(row, signature))
            rows.push_back(std::move(row));
    }
    return rows;
}

namespace {

// Opens the group for one command; busy groups are refused before anything is opened.
GroupCommandResult WithGroup(std::u16string_view baseName,
                             const std::function<bool(groupdb::GroupDatabase&)>& work) {
    if (groupdb::GroupDatabase::IsBusy(baseName))
        return GroupCommandResult::kBusy;
    groupdb::GroupDatabase db;
    // The group can be taken between the check above and this open, so a busy answer is still
    // possible here and is told apart from other failures.
    const store::OpenStatus opened = db.Open(baseName);
    if (!opened) {
        return opened.reason == store::OpenReason::kBusy ? GroupCommandResult::kBusy
                                                         : GroupCommandResult::kCannotOpen;
    }
    const bool done = work(db);
    db.Close();
    return done ? GroupCommandResult::kDone : GroupCommandResult::kCannotOpen;
}

}  // namespace

GroupCommandResult DeleteAllArticles(std::u16string_view baseName) {
    return WithGroup(baseName, [](groupdb::GroupDatabase& db) { return db.DeleteAll(); });
}

GroupCommandResult MarkAllArticles(std::u16string_view baseName, bool read) {
    return WithGroup(baseName, [read](groupdb::GroupDatabase& db) { return db.SetAllRead(read); });
}

GroupCommandResult TogglePassive(std::u16string_view baseName) {
    return WithGroup(baseName, [](groupdb::GroupDatabase& db) {
        return db.SetPassive(!db.HasGroupFlag(groupdb::kGroupPassive));
    });
}

GroupCommandResult UnsubscribeGroup(std::u16string_view baseName) {
    // No database object is made here, so this function itself holds nothing open while the
    // group's files are being removed.
    if (groupdb::GroupDatabase::IsBusy(baseName))
        return GroupCommandResult::kBusy;
    return groupdb::Unsubscribe(nullptr, baseName) ? GroupCommandResult::kDone
                                                   : GroupCommandResult::kBusy;
}

std::u16string UnsubscribeQuestion(std::u16string_view groupName) {
    return u"Are you sure to unsubscribe group " + std::u16string(groupName) + u"?";
}

}  // namespace shell
