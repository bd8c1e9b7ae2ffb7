// The rules applied to a group's stored articles: the verdict of every record (thread rules
// passed down to the replies below the article they matched), and the counts the home screen
// shows under the rules.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "shared/groupdb/group_database.h"
#include "shared/rules/rules.h"

namespace rules {

inline constexpr uint8_t kAllHeaders = 0x0f;  // every Header as a bit 1 << Header

// The headers of a record as the rules read them, in UTF-8 (from the record's code page, the
// group's when 0).
struct RecordHeaders {
    std::string from, subject, messageId, references;
    ArticleHeadersUtf8 view() const { return {from, subject, messageId, references}; }
};
// `headers`: the headers wanted, a set of bits 1 << Header (the others stay empty).
RecordHeaders HeadersOf(const groupdb::GroupDatabase& db, const groupdb::ArticleRecord& record,
                        uint8_t headers = kAllHeaders);

// What the rules said of an article's own headers: the verdict on it alone and the one on its
// thread below it.
struct OwnVerdict {
    Verdict own = 0;
    Verdict below = 0;
};

// The verdicts of articles' own headers under one set of rules for one group, kept for this
// process by group and message identifier: an article asked about during a synchronization is
// not asked again when the counts are taken right after, nor when its group opens (until the
// rules change). Several objects, on several threads, may share a group's memo.
class RecordVerdicts {
  public:
    // Both borrowed; they must outlive this object.
    RecordVerdicts(const groupdb::GroupDatabase& db, const RuleSet& set);
    RecordVerdicts(const RecordVerdicts&) = delete;
    RecordVerdicts& operator=(const RecordVerdicts&) = delete;

    OwnVerdict Of(const groupdb::ArticleRecord& record);

    struct Memo;

  private:
    const groupdb::GroupDatabase& db_;
    const RuleSet& set_;
    Memo* memo_ = nullptr;
};

// The rules of `list` in force for the open group `db` today.
RuleSet RulesForGroup(const groupdb::GroupDatabase& db, const std::vector<Rule>& list,
                      int32_t today);

// Marks read every unread, unlocked article of the open group that a "mark read" rule of `set`
// names (articles that arrived before the rule was made); answers how many. Nothing is read
// when `set` has no such rule.
int32_t MarkReadByRules(groupdb::GroupDatabase& db, const RuleSet& set);

// What the home screen counts of one group under the rules.
struct RuledCounts {
    int32_t hiddenUnread = 0;   // unread articles the rules hide (taken off the unread count)
    int32_t watchedUnread = 0;  // unread articles of watched threads
};

// The resolved verdict of every record of the open group (index: record number). An article
// gets what the rules say of its own headers, and what thread rules said of the articles above
// it in its thread (its parent reference, theirs, and so on, up to a thread's deepest level).
// Empty (and false) when the group is not open; all zero when `set` is empty. `counts`, when given,
// receives what the home screen counts of the group. Moves the group's current record and resets
// its thread iterator.
bool GroupVerdicts(groupdb::GroupDatabase& db, const RuleSet& set, std::vector<Verdict>* out,
                   RuledCounts* counts = nullptr);

// The counts of the group `baseName` under the rules of `list`, read without taking the group
// (see GroupDatabase::OpenToRead). False when the group cannot be read now; *counts is then 0.
// Groups without rules in force are not opened.
bool CountUnderRules(std::u16string_view baseName, const std::vector<Rule>& list, int32_t today,
                     RuledCounts* counts);

}  // namespace rules
