// The rules page of the settings sheet without its widgets: the two lines each rule shows in the
// list, the fields of the rule editor and the rule they make (or why they make none).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/rules/rules.h"

namespace shell {

inline constexpr char16_t kRulesPageCaption[] = u"Rules";
inline constexpr char16_t kRuleEditorCaption[] = u"Rule";
// The list when it has no rule.
inline constexpr char16_t kNoRulesText[] =
    u"No rules. \"Add\" makes one; the article pop-up ignores an author or a thread.";

// The first line of a rule in the list: "hide: From contains "Вася"".
std::u16string RuleSummary(const rules::Rule& rule);
// The second line: where, how far and how long: "every group, whole thread, until 2027-03-01"
// (", expired" once past).
std::u16string RuleDetails(const rules::Rule& rule, int32_t today);

// The editor's fields: the choices by index (as rules::Action, Header, Match number them), the
// texts as typed.
struct RuleFields {
    int action = 0;
    int header = 0;
    int match = 0;
    bool thread = false;
    std::u16string pattern;
    std::u16string groups = u"*";
    std::u16string expiry;  // "YYYY-MM-DD", empty: no end
};
enum class RuleField { kPattern = 0, kGroups = 1, kExpiry = 2 };

RuleFields FieldsOf(const rules::Rule& rule);

// The rule of the fields; false with the field at fault and the reason in words (a regular
// expression's compile error as the engine says it).
bool RuleOfFields(const RuleFields& fields, rules::Rule* rule, RuleField* field,
                  std::u16string* reason);

// The texts of the editor's choices, in index order.
std::vector<std::u16string> ActionChoices();  // "Hide", "Mark read", "Highlight", "Watch"
std::vector<std::u16string> HeaderChoices();  // "From", "Subject", "Message-ID", "References"
std::vector<std::u16string> MatchChoices();   // "contains", "is", "regular expression"

}  // namespace shell
