// Kill and watch rules: what the user asked to hide, mark read, highlight or watch, by a header of
// the article, in the groups whose names fit a pattern, until an expiry date.
//
// A rule is a plain value; a RuleSet is the rules in force for one group, compiled once and
// then asked about every article. Patterns come from the user: they are bounded in length, and
// regular expressions are compiled by an engine whose matching time grows linearly with the
// text (no backtracking, no recursion), on header values cut to kMaxValueBytes, so that no
// pattern can stall a synchronization.
//
// The rules are kept in the settings store, one string value per rule below the sub-key
// kRulesKeyName of the settings key, each in the line form of FormatRule. Loading and saving go
// to the store at each call; the store's own atomicity is that of one value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rules {

enum class Header : uint8_t { kFrom = 0, kSubject = 1, kMessageId = 2, kReferences = 3 };
enum class Match : uint8_t {
    kContains = 0,  // a substring, ignoring case
    kIs = 1,        // the whole value, ignoring case and blanks at both ends
    kRegex = 2,     // a regular expression found anywhere in the value, ignoring case
};
enum class Action : uint8_t { kHide = 0, kMarkRead = 1, kHighlight = 2, kWatch = 3 };
// A thread rule acts on the matching article and on every reply below it.
enum class Scope : uint8_t { kArticle = 0, kThread = 1 };

// Limits of what a rule holds.
inline constexpr size_t kMaxPatternLength = 256;  // characters
inline constexpr size_t kMaxGroupsLength = 128;   // characters
inline constexpr size_t kMaxRules = 500;
// Header values longer than this (bytes of UTF-8) are matched on their beginning only.
inline constexpr size_t kMaxValueBytes = 1024;
// Memory the regular-expression engine may use for one compiled pattern.
inline constexpr int64_t kMaxRegexMemory = 1 << 20;

// The sub-key of the settings key that holds the rules.
inline constexpr char16_t kRulesKeyName[] = u"Rules";

struct Rule {
    Action action = Action::kHide;
    Header header = Header::kFrom;
    Match match = Match::kContains;
    Scope scope = Scope::kArticle;
    std::u16string pattern;
    // Group names the rule is for: wildcard patterns ("*", "comp.lang.*") separated by commas,
    // ignoring case; "*" is every group.
    std::u16string groups = u"*";
    // The last day (days since 1970-01-01, UTC) the rule is in force; 0: no end.
    int32_t expires = 0;

    bool operator==(const Rule& other) const;
};

// What the rules in force say of one article: a set of VerdictBit.
enum VerdictBit : uint8_t { kHidden = 1, kMarkedRead = 2, kHighlighted = 4, kWatched = 8 };
using Verdict = uint8_t;
// A watched article is never hidden: watching wins.
inline Verdict Resolved(Verdict verdict) {
    return (verdict & kWatched) != 0 ? static_cast<Verdict>(verdict & ~kHidden) : verdict;
}

// The texts of the user interface and the companion.
std::u16string_view HeaderName(Header header);  // "From", "Subject", "Message-ID", "References"
std::u16string_view MatchName(Match match);     // "contains", "is", "regex"
std::u16string_view ActionName(Action action);  // "hide", "read", "highlight", "watch"
std::u16string_view ScopeName(Scope scope);     // "article", "thread"
bool ParseHeaderName(std::u16string_view text, Header* header);
bool ParseMatchName(std::u16string_view text, Match* match);
bool ParseActionName(std::u16string_view text, Action* action);
bool ParseScopeName(std::u16string_view text, Scope* scope);

// A date "YYYY-MM-DD" as days since 1970-01-01; false when it is no valid date. "never" and the
// empty text give 0.
bool ParseExpiry(std::u16string_view text, int32_t* days);
// Days since 1970-01-01 as "YYYY-MM-DD"; "never" for 0.
std::u16string FormatExpiry(int32_t days);
// Today (UTC) in days since 1970-01-01.
int32_t Today();

// Why the rule cannot be used, in words for the user (a regular expression's compile error
// names the engine's reason); empty when it can.
std::u16string CheckRule(const Rule& rule);

// The line form of a rule, which the settings store and the export keep:
//   action<TAB>header<TAB>match<TAB>scope<TAB>expiry<TAB>groups<TAB>pattern
// with the names above and the expiry of FormatExpiry. The pattern is last and may hold tabs.
std::u16string FormatRule(const Rule& rule);
// Reads a line of FormatRule and checks the rule; false with the reason in *error.
bool ParseRule(std::u16string_view line, Rule* rule, std::u16string* error);

// ---- The settings store -------------------------------------------------------------------

// The rules kept in the settings store, in their order. A value that does not read as a rule
// is passed over (and named in *skipped when given), never deleted.
std::vector<Rule> LoadRules(std::vector<std::u16string>* skipped = nullptr);
// Replaces the kept rules by `list` (each checked first: nothing is written when one is bad,
// the reason is in *error).
bool SaveRules(const std::vector<Rule>& list, std::u16string* error);
// Adds one rule at the end (checked; at most kMaxRules); false with the reason.
bool AddRule(const Rule& rule, std::u16string* error);
// Removes the rule at `index` (0-based, as LoadRules lists them); false when there is none.
bool RemoveRule(size_t index);

// ---- Asking the rules about articles ------------------------------------------------------

// Header values of one article, UTF-16.
struct ArticleHeaders {
    std::u16string_view from;
    std::u16string_view subject;
    std::u16string_view messageId;
    std::u16string_view references;
};
// The same in UTF-8, the form the rules are matched on.
struct ArticleHeadersUtf8 {
    std::string_view from;
    std::string_view subject;
    std::string_view messageId;
    std::string_view references;
};

// The rules in force for one group, compiled. Rules that do not check out, have expired or are
// for other groups are left out. Cheap to ask from one thread at a time; not copyable.
class RuleSet {
  public:
    RuleSet();
    ~RuleSet();
    RuleSet(const RuleSet&) = delete;
    RuleSet& operator=(const RuleSet&) = delete;
    RuleSet(RuleSet&&) noexcept;
    RuleSet& operator=(RuleSet&&) noexcept;

    // The rules of `list` that are for the group `groupName` on the day `today`.
    static RuleSet ForGroup(const std::vector<Rule>& list, std::u16string_view groupName,
                            int32_t today);

    bool empty() const;
    // Whether any rule in force acts on whole threads; whether any has `action`.
    bool hasThreadRules() const;
    bool hasAction(Action action) const;
    // The headers some rule in force looks at: a set of bits 1 << Header.
    uint8_t headersUsed() const;
    // Equal for sets of the same rules (in the same order): verdicts of one hold for the other.
    uint64_t signature() const { return signature_; }
    // The verdict of the rules of the article's own headers, split into what acts on the
    // article alone and what acts on its thread below it too.
    void Evaluate(const ArticleHeaders& headers, Verdict* own, Verdict* thread) const;
    void Evaluate(const ArticleHeadersUtf8& headers, Verdict* own, Verdict* thread) const;

  private:
    struct Compiled;
    struct RegexSet;
    std::vector<std::unique_ptr<Compiled>> rules_;
    // The regular expressions of each header, matched together in one pass over the value.
    std::vector<std::unique_ptr<RegexSet>> sets_;
    bool threadRules_ = false;
    uint64_t signature_ = 0;
};

// Whether `groupName` fits a rule's group patterns.
bool GroupFits(std::u16string_view groups, std::u16string_view groupName);

}  // namespace rules
