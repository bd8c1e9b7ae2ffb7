#include "reader/sync/sync_rules.h"

#include "shared/groupdb/records.h"
#include "shared/rules/group_rules.h"

namespace synchronization {

SyncRules::SyncRules(const groupdb::GroupDatabase& db)
    : set_(rules::RulesForGroup(db, rules::LoadRules(), rules::Today())),
      verdicts_(std::make_unique<rules::RecordVerdicts>(db, set_)) {}

rules::Verdict SyncRules::ForArriving(groupdb::GroupDatabase& db,
                                      const groupdb::ArticleRecord& record) {
    if (set_.empty())
        return 0;
    const rules::OwnVerdict said = verdicts_->Of(record);
    rules::Verdict verdict = static_cast<rules::Verdict>(said.own | said.below);
    if (set_.hasThreadRules()) {
        // The stored articles above it, as deep as a thread is shown.
        std::string parent = record.parentId();
        for (int32_t level = 0; level < groupdb::kMaxDepth && !parent.empty(); ++level) {
            if (!db.SelectById(parent))
                break;
            const groupdb::ArticleRecord above = db.current();
            verdict = static_cast<rules::Verdict>(verdict | verdicts_->Of(above).below);
            parent = above.parentId();
        }
    }
    return rules::Resolved(verdict);
}

}  // namespace synchronization
