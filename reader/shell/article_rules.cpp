#include "reader/shell/article_rules.h"

#include "platform/codepage.h"
#include "shared/groupdb/records.h"
#include "shared/rules/group_rules.h"

namespace shell {

bool IsArticleRuleCommand(int32_t command) {
    return command == cmd::kIgnoreAuthor || command == cmd::kIgnoreThread ||
           command == cmd::kWatchThread || command == cmd::kIgnoredView;
}

bool RuleTargetOf(groupdb::GroupDatabase& db, int32_t record, int32_t startRecord,
                  RuleTarget* target) {
    if (!db.SelectByNumber(startRecord))
        return false;
    const rules::RecordHeaders start = rules::HeadersOf(db, db.current());
    if (!db.SelectByNumber(record))
        return false;
    const rules::RecordHeaders own = rules::HeadersOf(db, db.current());
    target->from = platform::Utf8ToUtf16(own.from);
    target->threadStart = platform::Utf8ToUtf16(start.messageId);
    return true;
}

rules::Rule RuleFor(int32_t command, const RuleTarget& target, int32_t today) {
    rules::Rule rule;  // for every group
    rule.match = rules::Match::kIs;
    if (command == cmd::kIgnoreAuthor) {
        rule.action = rules::Action::kHide;
        rule.header = rules::Header::kFrom;
        rule.scope = rules::Scope::kArticle;
        rule.pattern = target.from.substr(0, rules::kMaxPatternLength);
        return rule;
    }
    rule.action = command == cmd::kWatchThread ? rules::Action::kWatch : rules::Action::kHide;
    rule.header = rules::Header::kMessageId;
    rule.scope = rules::Scope::kThread;
    rule.pattern = target.threadStart.substr(0, rules::kMaxPatternLength);
    rule.expires = today + kThreadRuleDays;
    return rule;
}

int32_t FindRule(const std::vector<rules::Rule>& list, int32_t command, const RuleTarget& target) {
    const rules::Rule wanted = RuleFor(command, target, 0);
    for (size_t i = 0; i < list.size(); ++i) {
        const rules::Rule& r = list[i];
        if (r.action == wanted.action && r.header == wanted.header && r.match == wanted.match &&
            r.scope == wanted.scope && r.pattern == wanted.pattern)
            return static_cast<int32_t>(i);
    }
    return -1;
}

std::u16string_view RuleCommandText(int32_t command, bool inForce) {
    switch (command) {
        case cmd::kIgnoreAuthor:
            return inForce ? u"Stop Ignoring this Author" : u"Ignore this Author";
        case cmd::kIgnoreThread:
            return inForce ? u"Stop Ignoring this Thread" : u"Ignore this Thread";
        case cmd::kWatchThread:
            return inForce ? u"Stop Watching this Thread" : u"Watch this Thread";
        case cmd::kIgnoredView:
            return u"Ignored Articles";
        default:
            return u"";
    }
}

bool ToggleArticleRule(int32_t command, const RuleTarget& target, std::u16string* error) {
    std::vector<rules::Rule> list = rules::LoadRules();
    const int32_t at = FindRule(list, command, target);
    if (at >= 0) {
        list.erase(list.begin() + at);
        return rules::SaveRules(list, error);
    }
    const rules::Rule rule = RuleFor(command, target, rules::Today());
    const std::u16string problem = rules::CheckRule(rule);
    if (!problem.empty()) {
        *error = problem;
        return false;
    }
    return rules::AddRule(rule, error);
}

}  // namespace shell
