#include <algorithm>

#include "reader/sync/outbox.h"
#include "reader/sync/sync_driver.h"
#include "shared/groupdb/group_database.h"
#include "shared/groupdb/group_list.h"
#include "shared/rules/group_rules.h"
#include "shared/settings/busy_markers.h"
#include "shared/settings/database_folder.h"
#include "shared/settings/settings_store.h"

namespace synchronization {

// Call once per group, with null when its counts could not be had: two groups of 3 articles and
// one null give count 3 and all 6.
void TodayGroupTotals::Add(const groupdb::GroupCounts* counts) {
    ++count;
    if (counts == nullptr)
        return;  // busy or damaged: counted as a group, adds nothing
    all += counts->total;
    unread += counts->unread;
    locked += counts->locked;
    passive += counts->passive ? 1 : 0;
}

void WriteTodayCounters() {
    TodayGroupTotals totals;
    for (const std::u16string& base : groupdb::ListGroups()) {
        groupdb::GroupCounts counts;
        totals.Add(groupdb::CountsForTotals(base, &counts) ? &counts : nullptr);
    }
    WriteTodayCounters(totals);
}

void WriteTodayCounters(const TodayGroupTotals& groups) {
    settings::SettingsStore settings;
    const std::u16string folder = settings::DatabaseFolder(settings);
    int32_t personal = 0, waiting = 0;
    // An outbox open anywhere is not counted now; a marker left by an ended program is no
    // reason to skip it.
    if (settings::MarkerHeldBy(settings::kOutboxBusy.name) == settings::MarkerHolder::kNone) {
        outbox::OutboxStore box;
        if (box.Open(folder)) {
            box.Begin();
            while (box.Next(outbox::kFolderCarbonCopies))
                personal += box.item().read() ? 0 : 1;
            box.Begin();
            while (box.Next(outbox::kFolderOutbox))
                ++waiting;
        }
    }
    // Under the kill and watch rules: what they hide is not counted unread, and what is new in
    // watched threads is counted on its own. Without rules no group is read again.
    int32_t hiddenUnread = 0, watched = 0;
    const std::vector<rules::Rule> ruleList = rules::LoadRules();
    if (!ruleList.empty()) {
        const int32_t today = rules::Today();
        for (const std::u16string& base : groupdb::ListGroups()) {
            rules::RuledCounts ruled;
            if (rules::CountUnderRules(base, ruleList, today, &ruled)) {
                hiddenUnread += ruled.hiddenUnread;
                watched += ruled.watchedUnread;
            }
        }
    }
    settings.Write(settings::kStatAll, groups.all);
    settings.Write(settings::kStatNew, std::max(0, groups.unread - hiddenUnread));
    settings.Write(settings::kStatLocked, groups.locked);
    settings.Write(settings::kStatPassive, groups.passive);
    settings.Write(settings::kStatCount, groups.count);
    settings.Write(settings::kStatPersonal, personal);
    settings.Write(settings::kStatOutbox, waiting);
    settings.Write(settings::kStatWatched, watched);
}

}  // namespace synchronization
