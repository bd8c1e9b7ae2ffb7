#include "shared/rules/rules.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "platform/codepage.h"
#include "platform/device.h"
#include "platform/registry.h"
#include "shared/message/dates.h"
#include "shared/settings/settings_store.h"

namespace rules {
namespace {

constexpr std::u16string_view kHeaderNames[] = {u"From", u"Subject", u"Message-ID", u"References"};
constexpr std::u16string_view kMatchNames[] = {u"contains", u"is", u"regex"};
constexpr std::u16string_view kActionNames[] = {u"hide", u"read", u"highlight", u"watch"};
constexpr std::u16string_view kScopeNames[] = {u"article", u"thread"};
constexpr std::u16string_view kNever = u"never";
// Values of the rules sub-key: "Rule0001", "Rule0002", ...
constexpr char16_t kValuePrefix[] = u"Rule";
constexpr size_t kFields = 7;

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

std::u16string_view Trim(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

template <size_t N, typename E>
bool ParseName(const std::u16string_view (&names)[N], std::u16string_view text, E* out) {
    const std::u16string folded = platform::FoldCase(Trim(text));
    for (size_t i = 0; i < N; ++i) {
        if (platform::FoldCase(names[i]) == folded) {
            *out = static_cast<E>(i);
            return true;
        }
    }
    return false;
}

bool HasControl(std::u16string_view text, bool tabAllowed) {
    for (const char16_t c : text) {
        if ((c < 0x20 && !(tabAllowed && c == u'\t')) || c == 0x7f)
            return true;
    }
    return false;
}

std::u16string Ascii(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

RE2::Options RegexOptions() {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingUTF8);
    options.set_case_sensitive(false);
    options.set_log_errors(false);
    options.set_max_mem(kMaxRegexMemory);
    return options;
}

// The beginning of a UTF-8 text of at most kMaxValueBytes, not cut inside a character.
std::string_view Bounded(std::string_view text) {
    if (text.size() <= kMaxValueBytes)
        return text;
    size_t end = kMaxValueBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

bool OpenRulesKey(bool create, platform::RegistryKey* key) {
    platform::RegistryKey root;
    if (!root.Create(platform::RegistryRoot::kCurrentUser, settings::kSettingsKeyPath))
        return false;
    return create ? root.CreateSubKey(kRulesKeyName, key) : root.OpenSubKey(kRulesKeyName, key);
}

std::u16string ValueName(size_t index) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04zu", index + 1);
    return kValuePrefix + Ascii(digits);
}

}  // namespace

bool Rule::operator==(const Rule& other) const {
    return action == other.action && header == other.header && match == other.match &&
           scope == other.scope && pattern == other.pattern && groups == other.groups &&
           expires == other.expires;
}

std::u16string_view HeaderName(Header header) {
    return kHeaderNames[static_cast<size_t>(header)];
}
std::u16string_view MatchName(Match match) {
    return kMatchNames[static_cast<size_t>(match)];
}
std::u16string_view ActionName(Action action) {
    return kActionNames[static_cast<size_t>(action)];
}
std::u16string_view ScopeName(Scope scope) {
    return kScopeNames[static_cast<size_t>(scope)];
}
bool ParseHeaderName(std::u16string_view text, Header* header) {
    return ParseName(kHeaderNames, text, header);
}
bool ParseMatchName(std::u16string_view text, Match* match) {
    return ParseName(kMatchNames, text, match);
}
bool ParseActionName(std::u16string_view text, Action* action) {
    return ParseName(kActionNames, text, action);
}
bool ParseScopeName(std::u16string_view text, Scope* scope) {
    return ParseName(kScopeNames, text, scope);
}

bool ParseExpiry(std::u16string_view text, int32_t* days) {
    text = Trim(text);
    if (text.empty() || platform::FoldCase(text) == kNever) {
        *days = 0;
        return true;
    }
    if (text.size() != 10 || text[4] != u'-' || text[7] != u'-')
        return false;
    int32_t parts[3] = {0, 0, 0};
    const size_t starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
    for (size_t p = 0; p < 3; ++p) {
        for (size_t i = starts[p]; i < starts[p] + lengths[p]; ++i) {
            if (text[i] < u'0' || text[i] > u'9')
                return false;
            parts[p] = parts[p] * 10 + (text[i] - u'0');
        }
    }
    const int32_t y = parts[0], m = parts[1], d = parts[2];
    if (y < 1971 || m < 1 || m > 12 || d < 1)
        return false;
    static constexpr int32_t kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (d > kMonthDays[m - 1] || (m == 2 && d == 29 && !leap))
        return false;
    *days = static_cast<int32_t>(message::DaysFromCivil(y, m, d));
    return true;
}

std::u16string FormatExpiry(int32_t days) {
    if (days <= 0)
        return std::u16string(kNever);
    int64_t y = 0;
    int m = 0, d = 0;
    message::CivilFromDays(days, &y, &m, &d);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", static_cast<int>(y), static_cast<int>(m),
                  static_cast<int>(d));
    return Ascii(text);
}

int32_t Today() {
    return static_cast<int32_t>(std::time(nullptr) / 86400);
}

std::u16string CheckRule(const Rule& rule) {
    const std::u16string_view pattern =
        rule.match == Match::kRegex ? rule.pattern : Trim(rule.pattern);
    if (pattern.empty())
        return u"The pattern is empty.";
    if (rule.pattern.size() > kMaxPatternLength)
        return u"The pattern is longer than " + Ascii(std::to_string(kMaxPatternLength)) +
               u" characters.";
    if (HasControl(rule.pattern, rule.match == Match::kRegex))
        return u"The pattern holds a line break or another control character.";
    if (Trim(rule.groups).empty())
        return u"The group pattern is empty (\"*\" is every group).";
    if (rule.groups.size() > kMaxGroupsLength)
        return u"The group pattern is longer than " + Ascii(std::to_string(kMaxGroupsLength)) +
               u" characters.";
    if (HasControl(rule.groups, false) || rule.groups.find(u'\t') != std::u16string::npos)
        return u"The group pattern holds a control character.";
    if (static_cast<size_t>(rule.action) >= std::size(kActionNames) ||
        static_cast<size_t>(rule.header) >= std::size(kHeaderNames) ||
        static_cast<size_t>(rule.match) >= std::size(kMatchNames) ||
        static_cast<size_t>(rule.scope) >= std::size(kScopeNames))
        return u"The rule names an unknown header, match, action or scope.";
    if (rule.expires < 0)
        return u"The expiry is no date.";
    if (rule.match == Match::kRegex) {
        const std::string utf8 = platform::Utf16ToUtf8(rule.pattern);
        RE2 compiled(utf8, RegexOptions());
        if (!compiled.ok())
            return u"The regular expression is not valid: " +
                   platform::Utf8ToUtf16(compiled.error()) + u".";
    }
    return std::u16string();
}

std::u16string FormatRule(const Rule& rule) {
    std::u16string line;
    line += ActionName(rule.action);
    line += u'\t';
    line += HeaderName(rule.header);
    line += u'\t';
    line += MatchName(rule.match);
    line += u'\t';
    line += ScopeName(rule.scope);
    line += u'\t';
    line += FormatExpiry(rule.expires);
    line += u'\t';
    line += rule.groups;
    line += u'\t';
    line += rule.pattern;
    return line;
}

bool ParseRule(std::u16string_view line, Rule* rule, std::u16string* error) {
    std::u16string_view fields[kFields];
    size_t at = 0;
    for (size_t f = 0; f + 1 < kFields; ++f) {
        const size_t tab = line.find(u'\t', at);
        if (tab == std::u16string_view::npos) {
            *error = u"A rule needs " + Ascii(std::to_string(kFields)) +
                     u" fields separated by tabs: action, header, match, scope, expiry, groups, "
                     u"pattern.";
            return false;
        }
        fields[f] = line.substr(at, tab - at);
        at = tab + 1;
    }
    fields[kFields - 1] = line.substr(at);
    Rule parsed;
    if (!ParseActionName(fields[0], &parsed.action)) {
        *error = u"Unknown action \"" + std::u16string(fields[0]) +
                 u"\" (hide, read, highlight or watch).";
        return false;
    }
    if (!ParseHeaderName(fields[1], &parsed.header)) {
        *error = u"Unknown header \"" + std::u16string(fields[1]) +
                 u"\" (From, Subject, Message-ID or References).";
        return false;
    }
    if (!ParseMatchName(fields[2], &parsed.match)) {
        *error = u"Unknown match \"" + std::u16string(fields[2]) + u"\" (contains, is or regex).";
        return false;
    }
    if (!ParseScopeName(fields[3], &parsed.scope)) {
        *error = u"Unknown scope \"" + std::u16string(fields[3]) + u"\" (article or thread).";
        return false;
    }
    if (!ParseExpiry(fields[4], &parsed.expires)) {
        *error = u"The expiry \"" + std::u16string(fields[4]) +
                 u"\" is no date YYYY-MM-DD (or \"never\").";
        return false;
    }
    parsed.groups = std::u16string(Trim(fields[5]));
    parsed.pattern = std::u16string(fields[6]);
    const std::u16string problem = CheckRule(parsed);
    if (!problem.empty()) {
        *error = problem;
        return false;
    }
    *rule = parsed;
    return true;
}

// ---- The settings store -------------------------------------------------------------------

std::vector<Rule> LoadRules(std::vector<std::u16string>* skipped) {
    std::vector<Rule> list;
    platform::RegistryKey key;
    if (!OpenRulesKey(false, &key))
        return list;
    std::vector<std::u16string> names;
    std::u16string name;
    for (uint32_t i = 0; key.EnumValueName(i, &name); ++i)
        names.push_back(name);
    // Kept in the order of their numbers (the enumeration's order is by name).
    std::sort(names.begin(), names.end());
    for (const std::u16string& value : names) {
        std::u16string line;
        Rule rule;
        std::u16string error;
        if (!key.ReadString(value, &line) || !ParseRule(line, &rule, &error)) {
            if (skipped != nullptr)
                skipped->push_back(value + u": " + (error.empty() ? u"not a rule" : error));
            continue;
        }
        list.push_back(rule);
    }
    return list;
}

bool SaveRules(const std::vector<Rule>& list, std::u16string* error) {
    if (list.size() > kMaxRules) {
        *error = u"At most " + Ascii(std::to_string(kMaxRules)) + u" rules can be kept.";
        return false;
    }
    for (size_t i = 0; i < list.size(); ++i) {
        const std::u16string problem = CheckRule(list[i]);
        if (!problem.empty()) {
            *error = u"Rule " + Ascii(std::to_string(i + 1)) + u": " + problem;
            return false;
        }
    }
    platform::RegistryKey key;
    if (!OpenRulesKey(true, &key)) {
        *error = u"The settings store cannot be written.";
        return false;
    }
    // Written first, then what is past the new end removed: a reader in between sees either
    // list, or the new one with old rules after it, never a gap.
    for (size_t i = 0; i < list.size(); ++i) {
        if (!key.WriteString(ValueName(i), FormatRule(list[i]))) {
            *error = u"The settings store cannot be written.";
            return false;
        }
    }
    std::vector<std::u16string> stale;
    std::u16string name;
    for (uint32_t i = 0; key.EnumValueName(i, &name); ++i) {
        bool kept = false;
        for (size_t n = 0; n < list.size() && !kept; ++n)
            kept = platform::FoldCase(name) == platform::FoldCase(ValueName(n));
        if (!kept)
            stale.push_back(name);
    }
    for (const std::u16string& value : stale)
        key.DeleteValue(value);
    return true;
}

bool AddRule(const Rule& rule, std::u16string* error) {
    const std::u16string problem = CheckRule(rule);
    if (!problem.empty()) {
        *error = problem;
        return false;
    }
    std::vector<Rule> list = LoadRules();
    list.push_back(rule);
    return SaveRules(list, error);
}

bool RemoveRule(size_t index) {
    std::vector<Rule> list = LoadRules();
    if (index >= list.size())
        return false;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    std::u16string error;
    return SaveRules(list, &error);
}

// ---- Asking the rules about articles ------------------------------------------------------

struct RuleSet::Compiled {
    Rule rule;
    Verdict bit = 0;
    std::unique_ptr<RE2> regex;  // only when its header's set could not be made
};

struct RuleSet::RegexSet {
    size_t header = 0;
    std::unique_ptr<RE2::Set> set;  // null: the members are matched one by one
    std::vector<size_t> members;    // index in the set -> index in rules_
};

namespace {

// What a rule looks for, as a regular expression of the engine (UTF-8): a literal for
// "contains", the whole value but blanks at its ends for "is".
std::string EnginePattern(const Rule& rule) {
    switch (rule.match) {
        case Match::kContains:
            return RE2::QuoteMeta(platform::Utf16ToUtf8(rule.pattern));
        case Match::kIs:
            return "^[ \\t]*" + RE2::QuoteMeta(platform::Utf16ToUtf8(Trim(rule.pattern))) +
                   "[ \\t]*$";
        case Match::kRegex:
            break;
    }
    return platform::Utf16ToUtf8(rule.pattern);
}

}  // namespace

RuleSet::RuleSet() = default;
RuleSet::~RuleSet() = default;
RuleSet::RuleSet(RuleSet&&) noexcept = default;
RuleSet& RuleSet::operator=(RuleSet&&) noexcept = default;

bool GroupFits(std::u16string_view groups, std::u16string_view groupName) {
    size_t at = 0;
    while (at <= groups.size()) {
        size_t comma = groups.find(u',', at);
        if (comma == std::u16string_view::npos)
            comma = groups.size();
        const std::u16string_view one = Trim(groups.substr(at, comma - at));
        if (!one.empty() && platform::MatchWildcard(one, groupName))
            return true;
        at = comma + 1;
    }
    return false;
}

RuleSet RuleSet::ForGroup(const std::vector<Rule>& list, std::u16string_view groupName,
                          int32_t today) {
    static constexpr Verdict kBits[] = {kHidden, kMarkedRead, kHighlighted, kWatched};
    RuleSet set;
    set.signature_ = 14695981039346656037ull;
    for (const Rule& rule : list) {
        if (rule.expires != 0 && rule.expires < today)
            continue;
        if (!GroupFits(rule.groups, groupName) || !CheckRule(rule).empty())
            continue;
        auto compiled = std::make_unique<Compiled>();
        compiled->rule = rule;
        compiled->bit = kBits[static_cast<size_t>(rule.action)];
        set.threadRules_ = set.threadRules_ || rule.scope == Scope::kThread;
        set.rules_.push_back(std::move(compiled));
        // FNV-1a over the rules' line forms.
        for (const char16_t c : FormatRule(rule) + u'\n')
            set.signature_ = (set.signature_ ^ c) * 1099511628211ull;
    }
    // The rules of each header are matched together, in one pass over its value whatever their
    // number; a set that does not compile (too large together) leaves them one by one.
    for (size_t header = 0; header < std::size(kHeaderNames); ++header) {
        auto group = std::make_unique<RegexSet>();
        group->header = header;
        RE2::Options options = RegexOptions();
        options.set_max_mem(kMaxRegexMemory * 8);
        group->set = std::make_unique<RE2::Set>(options, RE2::UNANCHORED);
        bool whole = true;
        for (size_t i = 0; i < set.rules_.size(); ++i) {
            if (static_cast<size_t>(set.rules_[i]->rule.header) != header)
                continue;
            std::string error;
            whole = whole && group->set->Add(EnginePattern(set.rules_[i]->rule), &error) >= 0;
            group->members.push_back(i);
        }
        if (group->members.empty())
            continue;
        if (!whole || !group->set->Compile()) {
            group->set.reset();
            for (const size_t i : group->members) {
                Compiled& compiled = *set.rules_[i];
                compiled.regex =
                    std::make_unique<RE2>(EnginePattern(compiled.rule), RegexOptions());
            }
        }
        set.sets_.push_back(std::move(group));
    }
    return set;
}

bool RuleSet::empty() const {
    return rules_.empty();
}

bool RuleSet::hasThreadRules() const {
    return threadRules_;
}

uint8_t RuleSet::headersUsed() const {
    uint8_t used = 0;
    for (const std::unique_ptr<RegexSet>& group : sets_)
        used = static_cast<uint8_t>(used | (1u << group->header));
    return used;
}

bool RuleSet::hasAction(Action action) const {
    for (const std::unique_ptr<Compiled>& compiled : rules_) {
        if (compiled->rule.action == action)
            return true;
    }
    return false;
}

void RuleSet::Evaluate(const ArticleHeaders& headers, Verdict* own, Verdict* thread) const {
    std::string utf8[4];
    const std::u16string_view values[] = {headers.from, headers.subject, headers.messageId,
                                          headers.references};
    for (const std::unique_ptr<RegexSet>& group : sets_)
        utf8[group->header] = platform::Utf16ToUtf8(values[group->header]);
    Evaluate(ArticleHeadersUtf8{utf8[0], utf8[1], utf8[2], utf8[3]}, own, thread);
}

void RuleSet::Evaluate(const ArticleHeadersUtf8& headers, Verdict* own, Verdict* thread) const {
    *own = 0;
    *thread = 0;
    const std::string_view values[] = {headers.from, headers.subject, headers.messageId,
                                       headers.references};
    std::vector<int> hits;
    for (const std::unique_ptr<RegexSet>& group : sets_) {
        const std::string_view text = Bounded(values[group->header]);
        const re2::StringPiece piece(text.data(), text.size());
        const auto take = [&](const Compiled& compiled) {
            (compiled.rule.scope == Scope::kThread ? *thread : *own) |= compiled.bit;
        };
        if (group->set == nullptr) {
            for (const size_t i : group->members) {
                if (rules_[i]->regex != nullptr && RE2::PartialMatch(piece, *rules_[i]->regex))
                    take(*rules_[i]);
            }
            continue;
        }
        // Most values match nothing: asking whether any matches is the cheaper pass.
        if (!group->set->Match(piece, nullptr))
            continue;
        hits.clear();
        if (!group->set->Match(piece, &hits))
            continue;
        for (const int hit : hits) {
            if (hit >= 0 && static_cast<size_t>(hit) < group->members.size())
                take(*rules_[group->members[static_cast<size_t>(hit)]]);
        }
    }
}

}  // namespace rules
