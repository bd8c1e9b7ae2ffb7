#include "shared/rules/group_rules.h"

#include <mutex>
#include <unordered_map>

#include "platform/codepage.h"
#include "platform/device.h"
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

// Verdicts already found, by group and message identifier, for one signature of rules per
// group. Bounded: a group's memo starts again once it holds kMemoLimit articles.
constexpr size_t kMemoLimit = 200000;

std::mutex gMemoLock;

}  // namespace

struct RecordVerdicts::Memo {
    uint64_t signature = 0;
    std::unordered_map<std::string, OwnVerdict> byId;
};

RecordVerdicts::RecordVerdicts(const groupdb::GroupDatabase& db, const RuleSet& set)
    : db_(db), set_(set) {
    if (set.empty())
        return;
    // A group's key: its device, its folder and its base name (one process may use several
    // devices). The memos live as long as the process.
    static auto* memos = new std::unordered_map<std::u16string, Memo>;
    const std::u16string key =
        platform::Utf8ToUtf16(platform::DeviceRoot()) + u'|' + db.folder() + db.baseName();
    std::lock_guard<std::mutex> hold(gMemoLock);
    memo_ = &(*memos)[key];  // elements stay where they are when the map grows
}

OwnVerdict RecordVerdicts::Of(const groupdb::ArticleRecord& record) {
    OwnVerdict verdict;
    if (memo_ == nullptr)
        return verdict;
    const std::string id = record.messageId();
    {
        std::lock_guard<std::mutex> hold(gMemoLock);
        if (memo_->signature == set_.signature()) {
            const auto found = memo_->byId.find(id);
            if (found != memo_->byId.end())
                return found->second;
        }
    }
    set_.Evaluate(HeadersOf(db_, record, set_.headersUsed()).view(), &verdict.own, &verdict.below);
    if (id.empty())
        return verdict;  // no key to keep it under
    std::lock_guard<std::mutex> hold(gMemoLock);
    if (memo_->signature != set_.signature() || memo_->byId.size() >= kMemoLimit) {
        memo_->byId.clear();
        memo_->signature = set_.signature();
    }
    memo_->byId.emplace(id, verdict);
    return verdict;
}

RecordHeaders HeadersOf(const groupdb::GroupDatabase& db, const groupdb::ArticleRecord& record,
                        uint8_t headers) {
    const uint32_t codePage = db.TextCodePage(record);
    const auto wanted = [headers](Header header) {
        return (headers & (1u << static_cast<unsigned>(header))) != 0;
    };
    RecordHeaders out;
    if (wanted(Header::kFrom))
        out.from = AsUtf8(record.from(), codePage);
    if (wanted(Header::kSubject))
        out.subject = AsUtf8(record.subject(), codePage);
    if (wanted(Header::kMessageId))
        out.messageId = AsUtf8(record.messageId(), codePage);
    if (wanted(Header::kReferences))
        out.references = AsUtf8(record.parentId(), codePage);
    return out;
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
    const size_t count = static_cast<size_t>(db.RecordCount());
    out->assign(count, 0);
    if (set.empty())
        return true;
    // What each article's own headers say, and for thread rules where its parent is.
    const bool threads = set.hasThreadRules();
    RecordVerdicts memo(db, set);
    std::vector<Verdict> own(count, 0), below(count, 0);
    std::vector<uint8_t> countable(count, 0);
    std::vector<std::string> parents(threads ? count : 0);
    std::unordered_map<std::string, int32_t> byId;
    if (threads)
        byId.reserve(count);
    for (size_t n = 0; n < count; ++n) {
        if (!db.SelectByNumber(static_cast<int32_t>(n)))
            continue;
        const groupdb::ArticleRecord& record = db.current();
        countable[n] = !record.IsRead() && !record.IsLocked() && !record.IsDeleted();
        const OwnVerdict said = memo.Of(record);
        own[n] = said.own;
        below[n] = said.below;
        if (threads) {
            parents[n] = record.parentId();
            byId.emplace(record.messageId(), static_cast<int32_t>(n));  // the first of an id
        }
    }
    // What thread rules said of the articles above each one, up to a thread's deepest level;
    // references that lead round in a loop pass nothing on.
    std::vector<Verdict> above(count, 0);
    if (threads) {
        enum : uint8_t { kUnknown, kOnChain, kKnown };
        std::vector<uint8_t> state(count, kUnknown);
        std::vector<size_t> chain;
        for (size_t n = 0; n < count; ++n) {
            chain.clear();
            int64_t at = static_cast<int64_t>(n);
            while (at >= 0 && state[static_cast<size_t>(at)] == kUnknown &&
                   chain.size() < static_cast<size_t>(groupdb::kMaxDepth)) {
                const size_t here = static_cast<size_t>(at);
                state[here] = kOnChain;
                chain.push_back(here);
                const auto parent = parents[here].empty() ? byId.end() : byId.find(parents[here]);
                at = parent == byId.end() ? -1 : parent->second;
            }
            Verdict passed = 0;
            if (at >= 0 && state[static_cast<size_t>(at)] == kKnown)
                passed = static_cast<Verdict>(above[static_cast<size_t>(at)] |
                                              below[static_cast<size_t>(at)]);
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                above[*it] = passed;
                passed = static_cast<Verdict>(passed | below[*it]);
                state[*it] = kKnown;
            }
        }
    }
    for (size_t n = 0; n < count; ++n) {
        const Verdict verdict = Resolved(static_cast<Verdict>(own[n] | below[n] | above[n]));
        (*out)[n] = verdict;
        if (counts != nullptr && countable[n] != 0) {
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
