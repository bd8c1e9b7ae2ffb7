#include "shared/rules/group_rules.h"

#include "shared/groupdb/records.h"
#include "shared/message/codepages.h"

namespace rules {

RecordHeaders HeadersOf(const groupdb::GroupDatabase& db, const groupdb::ArticleRecord& record) {
    const uint32_t codePage = db.TextCodePage(record);
    RecordHeaders headers;
    headers.from = message::ToWide(record.from(), codePage);
    headers.subject = message::ToWide(record.subject(), codePage);
    headers.messageId = message::ToWide(record.messageId(), codePage);
    headers.references = message::ToWide(record.parentId(), codePage);
    return headers;
}

RuleSet RulesForGroup(const groupdb::GroupDatabase& db, const std::vector<Rule>& list,
                      int32_t today) {
    return RuleSet::ForGroup(list, db.groupName(), today);
}

bool GroupVerdicts(groupdb::GroupDatabase& db, const RuleSet& set, std::vector<Verdict>* out) {
    out->clear();
    if (!db.IsOpen())
        return false;
    const int32_t count = db.RecordCount();
    out->assign(static_cast<size_t>(count), 0);
    if (set.empty())
        return true;
    std::vector<groupdb::GroupDatabase::ThreadEntry> entries;
    if (!db.WalkThreads(&entries)) {
        out->clear();
        return false;
    }
    // inherited[d]: what thread rules above say to the articles at depth d + 1.
    std::vector<Verdict> inherited;
    for (const groupdb::GroupDatabase::ThreadEntry& entry : entries) {
        if (entry.number < 0 || entry.number >= count || !db.SelectByNumber(entry.number))
            continue;
        const size_t depth = static_cast<size_t>(entry.depth < 0 ? 0 : entry.depth);
        inherited.resize(depth + 1);
        const Verdict above = depth > 0 ? inherited[depth - 1] : 0;
        Verdict own = 0, thread = 0;
        set.Evaluate(HeadersOf(db, db.current()).view(), &own, &thread);
        inherited[depth] = static_cast<Verdict>(above | thread);
        (*out)[static_cast<size_t>(entry.number)] =
            Resolved(static_cast<Verdict>(own | thread | above));
    }
    return true;
}

bool CountUnderRules(std::u16string_view baseName, const std::vector<Rule>& list, int32_t today,
                     RuledCounts* counts) {
    *counts = RuledCounts();
    if (list.empty())
        return true;
    groupdb::GroupDatabase db;
    if (!db.OpenToRead(baseName))
        return false;
    const RuleSet set = RulesForGroup(db, list, today);
    if (set.empty())
        return true;
    std::vector<Verdict> verdicts;
    if (!GroupVerdicts(db, set, &verdicts))
        return false;
    for (size_t n = 0; n < verdicts.size(); ++n) {
        if (verdicts[n] == 0 || !db.SelectByNumber(static_cast<int32_t>(n)))
            continue;
        const groupdb::ArticleRecord& record = db.current();
        if (record.IsRead() || record.IsLocked() || record.IsDeleted())
            continue;
        if ((verdicts[n] & kHidden) != 0)
            ++counts->hiddenUnread;
        if ((verdicts[n] & kWatched) != 0)
            ++counts->watchedUnread;
    }
    return true;
}

}  // namespace rules
