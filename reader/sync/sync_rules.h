// What the kill and watch rules change while a group is synchronized: an arriving article that
// a rule marks read is stored read. Loaded once per group; asked once per arriving article.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shared/groupdb/group_database.h"
#include "shared/rules/group_rules.h"
#include "shared/rules/rules.h"

namespace synchronization {

class SyncRules {
  public:
    // The rules in force today for the open group `db` (from the settings store).
    explicit SyncRules(const groupdb::GroupDatabase& db);
    SyncRules(const SyncRules&) = delete;
    SyncRules& operator=(const SyncRules&) = delete;

    // The verdict of an arriving article (its record filled, not yet stored), with what thread
    // rules said of the stored articles above it. Nothing is asked of the rules when none is in
    // force for the group.
    rules::Verdict ForArriving(groupdb::GroupDatabase& db, const groupdb::ArticleRecord& record);

  private:
    rules::RuleSet set_;
    std::unique_ptr<rules::RecordVerdicts> verdicts_;
};

}  // namespace synchronization
