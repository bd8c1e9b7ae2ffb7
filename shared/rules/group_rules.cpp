#include "shared/rules/group_rules.h"

#include "platform/codepage.h"
#include "shared/groupdb/records.h"
#include "shared/message/codepages.h"

namespace rules {
namespace {

// Code pages whose text may be written in ASCII bytes that mean something else (escape and
// shift sequences): ISO-2022-JP and its variants, HZ, UTF-7.
bool SevenBitEncoded(uint32_t codePage) {
    return codePage == 50220 || codePage == 50221 || codePage == 50222 || codePage == 52936 ||
           codePage == 65000;
}

// A record's field as UTF-8: most are plain ASCII, which needs no conversion.
std::string AsUtf8(std::string text, uint32_t codePage) {
    if (!SevenBitEncoded(codePage)) {
        bool ascii = true;
        for (const char c : text)
            ascii = ascii && c >= 0x20 && c < 0x7f;
        if (ascii)
            return text;
    }
    return platform::Utf16ToUtf8(message::ToWide(text, codePage));
}

}  // namespace

RecordHeaders HeadersOf(const groupdb::GroupDatabase& db, const groupdb::ArticleRecord& record) {
    const uint32_t codePage = db.TextCodePage(record);
    RecordHeaders headers;
    headers.from = AsUtf8(record.from(), codePage);
    headers.subject = AsUtf8(record.subject(), codePage);
    headers.messageId = AsUtf8(record.messageId(), codePage);
    headers.references = AsUtf8(record.parentId(), codePage);
    return headers;
}

RuleSet RulesForGroup(const groupdb::GroupDatabase& db, const std::vector<Rule>& list,
                      int32_t today) {
    return RuleSet::ForGroup(list, db.groupName(), today);
}

bool GroupVerdicts(groupdb::GroupDatabase& db, const RuleSet& set, std::vector<Verdict>* out,
                   RuledCounts* counts) {
    out->clear();
    if (counts != nullptr)
        *counts = RuledCounts();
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
        const Verdict verdict = Resolved(static_cast<Verdict>(own | thread | above));
        (*out)[static_cast<size_t>(entry.number)] = verdict;
        const groupdb::ArticleRecord& record = db.current();
        if (counts != nullptr && verdict != 0 && !record.IsRead() && !record.IsLocked() &&
            !record.IsDeleted()) {
            if ((verdict & kHidden) != 0)
                ++counts->hiddenUnread;
            if ((verdict & kWatched) != 0)
                ++counts->watchedUnread;
        }
    }
    return true;
}

int32_t MarkReadByRules(groupdb::GroupDatabase& db, const RuleSet& set) {
    if (!set.hasAction(Action::kMarkRead))
        return 0;
    std::vector<Verdict> verdicts;
    if (!GroupVerdicts(db, set, &verdicts))
        return 0;
    int32_t marked = 0;
    for (size_t n = 0; n < verdicts.size(); ++n) {
        const int32_t number = static_cast<int32_t>(n);
        if ((verdicts[n] & kMarkedRead) == 0 || !db.SelectByNumber(number))
            continue;
        const groupdb::ArticleRecord& record = db.current();
        if (record.IsRead() || record.IsLocked() || record.IsDeleted())
            continue;
        if (db.SetRead(number, true))
            ++marked;
    }
    return marked;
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
    return GroupVerdicts(db, set, &verdicts, counts);
}

}  // namespace rules
