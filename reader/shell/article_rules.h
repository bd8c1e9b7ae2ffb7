// The kill and watch commands of the article pop-up: "Ignore this author", "Ignore this thread",
// "Watch this thread" and the view of ignored articles. Each adds the rule it names for the
// selected article, or, when that very rule is in force already, takes it away again (the
// pop-up then says "Stop ...").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shared/groupdb/group_database.h"
#include "shared/rules/rules.h"

namespace shell {

namespace cmd {
inline constexpr int32_t kIgnoreAuthor = 33110;
inline constexpr int32_t kIgnoreThread = 33111;
inline constexpr int32_t kWatchThread = 33112;
inline constexpr int32_t kIgnoredView = 33113;  // shows only what the rules hide, and back
}  // namespace cmd

// Whether `command` is one of the four above.
bool IsArticleRuleCommand(int32_t command);

// Days a thread rule made from the pop-up stays in force (threads end; authors stay).
inline constexpr int32_t kThreadRuleDays = 60;

// The article a command works on: its own headers and the message identifier of the start of
// its thread (its own when it starts one).
struct RuleTarget {
    std::u16string from;
    std::u16string threadStart;
};

// The target of record `record` of the open group, whose thread start is `startRecord`. False
// when a record cannot be read. Moves the group's current record.
bool RuleTargetOf(groupdb::GroupDatabase& db, int32_t record, int32_t startRecord,
                  RuleTarget* target);

// The rule a command makes for a target (today: the day it is made, for the expiry).
rules::Rule RuleFor(int32_t command, const RuleTarget& target, int32_t today);

// Where in `list` a rule of the same kind as `RuleFor(command, target)` is (same action,
// header, match, scope and pattern, any expiry or groups); -1 when none.
int32_t FindRule(const std::vector<rules::Rule>& list, int32_t command, const RuleTarget& target);

// The pop-up text of a command: "Ignore this author" / "Stop ignoring this author", and so on;
// kIgnoredView: "Ignored Articles" (checked while shown).
std::u16string_view RuleCommandText(int32_t command, bool inForce);

// Adds the command's rule for the target to the settings store, or removes it when it is in
// force. False with the reason in *error (the store could not be written, too many rules).
bool ToggleArticleRule(int32_t command, const RuleTarget& target, std::u16string* error);

}  // namespace shell
