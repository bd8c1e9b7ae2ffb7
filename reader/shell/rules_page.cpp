#include "reader/shell/rules_page.h"

namespace shell {

std::u16string RuleSummary(const rules::Rule& rule) {
    std::u16string line(rules::ActionName(rule.action));
    line += u": ";
    line += rules::HeaderName(rule.header);
    line += u' ';
    line += rule.match == rules::Match::kRegex ? u"matches" : rules::MatchName(rule.match);
    line += u" \"";
    line += rule.pattern;
    line += u'"';
    return line;
}

std::u16string RuleDetails(const rules::Rule& rule, int32_t today) {
    std::u16string line = rule.groups == u"*" ? u"every group" : u"groups " + rule.groups;
    if (rule.scope == rules::Scope::kThread)
        line += u", whole thread";
    if (rule.expires == 0) {
        line += u", no end";
    } else {
        line += u", until " + rules::FormatExpiry(rule.expires);
        if (rule.expires < today)
            line += u", expired";
    }
    return line;
}

RuleFields FieldsOf(const rules::Rule& rule) {
    RuleFields fields;
    fields.action = static_cast<int>(rule.action);
    fields.header = static_cast<int>(rule.header);
    fields.match = static_cast<int>(rule.match);
    fields.thread = rule.scope == rules::Scope::kThread;
    fields.pattern = rule.pattern;
    fields.groups = rule.groups;
    fields.expiry = rule.expires == 0 ? std::u16string() : rules::FormatExpiry(rule.expires);
    return fields;
}

bool RuleOfFields(const RuleFields& fields, rules::Rule* rule, RuleField* field,
                  std::u16string* reason) {
    rules::Rule made;
    made.action = static_cast<rules::Action>(fields.action);
    made.header = static_cast<rules::Header>(fields.header);
    made.match = static_cast<rules::Match>(fields.match);
    made.scope = fields.thread ? rules::Scope::kThread : rules::Scope::kArticle;
    made.pattern = fields.pattern;
    made.groups = fields.groups;
    if (!rules::ParseExpiry(fields.expiry, &made.expires)) {
        *field = RuleField::kExpiry;
        *reason = u"\"Until\" takes a date like 2027-03-01, or nothing for no end.";
        return false;
    }
    const std::u16string problem = rules::CheckRule(made);
    if (!problem.empty()) {
        *field = problem.find(u"group pattern") != std::u16string::npos ? RuleField::kGroups
                                                                        : RuleField::kPattern;
        *reason = problem;
        return false;
    }
    *rule = made;
    return true;
}

std::vector<std::u16string> ActionChoices() {
    return {u"Hide", u"Mark read", u"Highlight", u"Watch"};
}

std::vector<std::u16string> HeaderChoices() {
    return {u"From", u"Subject", u"Message-ID", u"References"};
}

std::vector<std::u16string> MatchChoices() {
    return {u"contains", u"is", u"regular expression"};
}

}  // namespace shell
