#include "shared/rules/rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codepage.h"
#include "shared/groupdb/tests/group_fixture.h"
#include "shared/rules/group_rules.h"

namespace rules {
namespace {

using groupdb::testing::GroupTest;
using groupdb::testing::MakeRecord;
using groupdb::testing::Utc;

Rule MakeRule(Action action, Header header, Match match, std::u16string pattern,
              Scope scope = Scope::kArticle, std::u16string groups = u"*") {
    Rule rule;
    rule.action = action;
    rule.header = header;
    rule.match = match;
    rule.pattern = std::move(pattern);
    rule.scope = scope;
    rule.groups = std::move(groups);
    return rule;
}

// One article's headers against one rule: the verdict the article gets.
struct MatchCase {
    const char* name;
    Rule rule;
    ArticleHeaders headers;
    Verdict own;
    Verdict thread;
};

TEST(RulesTest, TableOfHeadersPatternsAndActions) {
    const ArticleHeaders spam{u"Spammer <spam@example.com>", u"BUY NOW cheap", u"<1@x>", u""};
    const ArticleHeaders reply{u"Ann <ann@example.org>", u"Re: C++ question", u"<2@x>", u"<1@x>"};
    const ArticleHeaders russian{u"Вася Пупкин <vasya@example.ru>", u"Привет", u"<3@x>", u""};
    const MatchCase cases[] = {
        {"contains ignores case",
         MakeRule(Action::kHide, Header::kSubject, Match::kContains, u"buy now"), spam, kHidden, 0},
        {"contains misses", MakeRule(Action::kHide, Header::kSubject, Match::kContains, u"sell"),
         spam, 0, 0},
        {"is needs the whole value",
         MakeRule(Action::kHide, Header::kFrom, Match::kIs, u"spam@example.com"), spam, 0, 0},
        {"is takes the whole value, blanks and case aside",
         MakeRule(Action::kMarkRead, Header::kFrom, Match::kIs, u" spammer <SPAM@example.com> "),
         spam, kMarkedRead, 0},
        {"regex anywhere",
         MakeRule(Action::kHighlight, Header::kSubject, Match::kRegex, u"c\\+\\+"), reply,
         kHighlighted, 0},
        {"regex anchored",
         MakeRule(Action::kHighlight, Header::kSubject, Match::kRegex, u"^question"), reply, 0, 0},
        {"regex ignores case",
         MakeRule(Action::kHide, Header::kFrom, Match::kRegex, u"^SPAMMER\\b"), spam, kHidden, 0},
        {"references", MakeRule(Action::kWatch, Header::kReferences, Match::kIs, u"<1@x>"), reply,
         kWatched, 0},
        {"thread rule on the message id",
         MakeRule(Action::kWatch, Header::kMessageId, Match::kIs, u"<1@x>", Scope::kThread), spam,
         0, kWatched},
        {"Cyrillic author, case folded",
         MakeRule(Action::kHide, Header::kFrom, Match::kContains, u"ВАСЯ"), russian, kHidden, 0},
        {"Cyrillic regex, case folded",
         MakeRule(Action::kHide, Header::kFrom, Match::kRegex, u"^вася\\s+пупкин"), russian,
         kHidden, 0},
        {"other group",
         MakeRule(Action::kHide, Header::kSubject, Match::kContains, u"buy", Scope::kArticle,
                  u"comp.*"),
         spam, 0, 0},
        {"one of the group patterns",
         MakeRule(Action::kHide, Header::kSubject, Match::kContains, u"buy", Scope::kArticle,
                  u"comp.*, ALT.TEST"),
         spam, kHidden, 0},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(CheckRule(c.rule), u"");
        const RuleSet set = RuleSet::ForGroup({c.rule}, u"alt.test", 20000);
        Verdict own = 0, thread = 0;
        set.Evaluate(c.headers, &own, &thread);
        EXPECT_EQ(own, c.own);
        EXPECT_EQ(thread, c.thread);
    }
}

// Regular expressions on one header are matched together in one pass; each still gives its own
// action and scope, and one that misses gives nothing.
TEST(RulesTest, RegularExpressionsOfOneHeaderTogether) {
    const std::vector<Rule> list = {
        MakeRule(Action::kHide, Header::kSubject, Match::kRegex, u"^\\[spam\\]"),
        MakeRule(Action::kHighlight, Header::kSubject, Match::kRegex, u"release \\d+\\.\\d+"),
        MakeRule(Action::kWatch, Header::kSubject, Match::kRegex, u"(?:roadmap|plans?)$",
                 Scope::kThread),
        MakeRule(Action::kMarkRead, Header::kSubject, Match::kRegex, u"^never matches$"),
        MakeRule(Action::kHide, Header::kFrom, Match::kRegex, u"@spam\\.example$"),
    };
    const RuleSet set = RuleSet::ForGroup(list, u"g", 1);
    const struct {
        ArticleHeaders headers;
        Verdict own, thread;
    } cases[] = {
        {{u"a@x", u"[SPAM] release 2.1 plans", u"", u""}, kHidden | kHighlighted, kWatched},
        {{u"a@spam.example", u"Roadmap", u"", u""}, kHidden, kWatched},
        {{u"a@x", u"nothing here", u"", u""}, 0, 0},
    };
    for (const auto& c : cases) {
        Verdict own = 0, thread = 0;
        set.Evaluate(c.headers, &own, &thread);
        EXPECT_EQ(own, c.own) << platform::Utf16ToUtf8(c.headers.subject);
        EXPECT_EQ(thread, c.thread) << platform::Utf16ToUtf8(c.headers.subject);
    }
}

TEST(RulesTest, ExpiredRulesAreNotInForce) {
    Rule rule = MakeRule(Action::kHide, Header::kSubject, Match::kContains, u"x");
    ASSERT_TRUE(ParseExpiry(u"2027-01-04", &rule.expires));
    EXPECT_FALSE(RuleSet::ForGroup({rule}, u"g", rule.expires).empty());  // the last day counts
    EXPECT_TRUE(RuleSet::ForGroup({rule}, u"g", rule.expires + 1).empty());
    EXPECT_EQ(FormatExpiry(rule.expires), u"2027-01-04");
    int32_t days = 1;
    EXPECT_TRUE(ParseExpiry(u"never", &days));
    EXPECT_EQ(days, 0);
    for (const char16_t* bad : {u"2027-02-29", u"2027-13-01", u"27-01-01", u"tomorrow"})
        EXPECT_FALSE(ParseExpiry(bad, &days)) << platform::Utf16ToUtf8(bad);
    EXPECT_TRUE(ParseExpiry(u"2028-02-29", &days));
}

TEST(RulesTest, BadPatternsAreRefusedWithTheirReason) {
    struct Bad {
        Rule rule;
        const char16_t* reason;
    };
    const Bad cases[] = {
        {MakeRule(Action::kHide, Header::kSubject, Match::kRegex, u"(unclosed"),
         u"The regular expression is not valid: missing ): (unclosed."},
        {MakeRule(Action::kHide, Header::kSubject, Match::kRegex, u"a{2,1}"),
         u"The regular expression is not valid: invalid repetition size: {2,1}."},
        {MakeRule(Action::kHide, Header::kSubject, Match::kContains, u"  "),
         u"The pattern is empty."},
        {MakeRule(Action::kHide, Header::kSubject, Match::kContains, std::u16string(257, u'a')),
         u"The pattern is longer than 256 characters."},
        {MakeRule(Action::kHide, Header::kSubject, Match::kContains, u"a\nb"),
         u"The pattern holds a line break or another control character."},
        {MakeRule(Action::kHide, Header::kSubject, Match::kContains, u"a", Scope::kArticle, u""),
         u"The group pattern is empty (\"*\" is every group)."},
    };
    for (const Bad& c : cases)
        EXPECT_EQ(CheckRule(c.rule), c.reason);
    // A regular expression that compiles into more than the engine may use.
    const Rule huge =
        MakeRule(Action::kHide, Header::kSubject, Match::kRegex, u"((a{100}){100}){100}");
    EXPECT_NE(CheckRule(huge).find(u"The regular expression is not valid"), std::u16string::npos);
}

TEST(RulesTest, PathologicalPatternsMatchLongValuesAtOnce) {
    // Patterns that make a backtracking engine take exponential time or recurse once per
    // character: here each is one linear pass over a value cut to kMaxValueBytes.
    const std::u16string value(100000, u'a');
    const std::u16string nested =
        std::u16string(100, u'(') + u"a" + std::u16string(100, u')') + u"*$";
    const std::vector<Rule> list = {
        MakeRule(Action::kHide, Header::kSubject, Match::kRegex, u"(a*)*b"),
        MakeRule(Action::kHide, Header::kSubject, Match::kRegex, u"(a|aa)+c"),
        MakeRule(Action::kHighlight, Header::kSubject, Match::kRegex, u"(.*a){20}x"),
        MakeRule(Action::kWatch, Header::kSubject, Match::kRegex, nested),
    };
    for (const Rule& rule : list)
        ASSERT_EQ(CheckRule(rule), u"") << platform::Utf16ToUtf8(rule.pattern);
    const RuleSet set = RuleSet::ForGroup(list, u"g", 1);
    Verdict own = 0, thread = 0;
    for (int i = 0; i < 100; ++i)
        set.Evaluate({u"", value, u"", u""}, &own, &thread);
    EXPECT_EQ(own, kWatched);
}

TEST(RulesTest, LineFormRoundTripsAndNamesWhatIsWrong) {
    Rule rule = MakeRule(Action::kWatch, Header::kMessageId, Match::kRegex, u"a\tb|c",
                         Scope::kThread, u"comp.lang.*");
    rule.expires = 20000;
    const std::u16string line = FormatRule(rule);
    EXPECT_EQ(line, u"watch\tMessage-ID\tregex\tthread\t2024-10-04\tcomp.lang.*\ta\tb|c");
    Rule back;
    std::u16string error;
    ASSERT_TRUE(ParseRule(line, &back, &error)) << platform::Utf16ToUtf8(error);
    EXPECT_EQ(back, rule);
    const std::pair<const char16_t*, const char16_t*> bad[] = {
        {u"hide\tFrom",
         u"A rule needs 7 fields separated by tabs: action, header, match, scope, "
         u"expiry, groups, pattern."},
        {u"kill\tFrom\tis\tarticle\tnever\t*\tx",
         u"Unknown action \"kill\" (hide, read, highlight or watch)."},
        {u"hide\tBody\tis\tarticle\tnever\t*\tx",
         u"Unknown header \"Body\" (From, Subject, Message-ID or References)."},
        {u"hide\tFrom\tis\tarticle\t2027-02-30\t*\tx",
         u"The expiry \"2027-02-30\" is no date YYYY-MM-DD (or \"never\")."},
        {u"hide\tFrom\tregex\tarticle\tnever\t*\t[",
         u"The regular expression is not valid: missing ]: [."},
    };
    for (const auto& [text, reason] : bad) {
        EXPECT_FALSE(ParseRule(text, &back, &error));
        EXPECT_EQ(error, reason);
    }
}

class RulesStoreTest : public GroupTest {};

TEST_F(RulesStoreTest, RulesAreKeptInTheSettingsStoreInTheirOrder) {
    std::u16string error;
    EXPECT_TRUE(LoadRules().empty());
    std::vector<Rule> list;
    for (int i = 0; i < 12; ++i)
        list.push_back(MakeRule(Action::kHide, Header::kFrom, Match::kContains,
                                u"author" + platform::Utf8ToUtf16(std::to_string(i))));
    ASSERT_TRUE(SaveRules(list, &error));
    EXPECT_EQ(LoadRules(), list);
    // A bad rule is refused and nothing of the list is written.
    std::vector<Rule> withBad = list;
    withBad.insert(withBad.begin(), MakeRule(Action::kHide, Header::kFrom, Match::kRegex, u"("));
    EXPECT_FALSE(SaveRules(withBad, &error));
    EXPECT_EQ(error, u"Rule 1: The regular expression is not valid: missing ): (.");
    EXPECT_EQ(LoadRules(), list);
    ASSERT_TRUE(RemoveRule(0));
    list.erase(list.begin());
    EXPECT_EQ(LoadRules(), list);
    EXPECT_FALSE(RemoveRule(list.size()));
    ASSERT_TRUE(AddRule(MakeRule(Action::kWatch, Header::kSubject, Match::kIs, u"x"), &error));
    EXPECT_EQ(LoadRules().back().action, Action::kWatch);
    // A value that is no rule (written by hand) is passed over, named, and kept.
    platform::RegistryKey key;
    ASSERT_TRUE(key.Open(platform::RegistryRoot::kCurrentUser,
                         std::u16string(settings::kSettingsKeyPath) + u"\\" + kRulesKeyName));
    ASSERT_TRUE(key.WriteString(u"Rule9999", u"nonsense"));
    std::vector<std::u16string> skipped;
    EXPECT_EQ(LoadRules(&skipped).size(), list.size() + 1);
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].substr(0, 10), u"Rule9999: ");
}

TEST_F(RulesStoreTest, ThreadRulesReachEveryReplyAndWatchingWins) {
    groupdb::GroupDatabase db;
    ASSERT_TRUE(db.Create(0, u"koi.test", u"news.example.org", -1, 0));
    ASSERT_TRUE(db.SetCodePage(20866));
    // "Вася" in KOI8-R.
    const std::string vasya = "\xf7\xc1\xd3\xd1 <v@example.ru>";
    const int32_t root = Add(db, MakeRecord("<r@x>", "", Utc(2027, 1, 1, 10, 0, 0)));
    const int32_t reply = Add(db, MakeRecord("<a@x>", "<r@x>", Utc(2027, 1, 1, 11, 0, 0), vasya));
    const int32_t deep = Add(db, MakeRecord("<b@x>", "<a@x>", Utc(2027, 1, 1, 12, 0, 0)));
    const int32_t other = Add(db, MakeRecord("<o@x>", "", Utc(2027, 1, 1, 13, 0, 0), vasya));
    // References that lead round in a loop end the walk up (nothing hangs).
    Add(db, MakeRecord("<l1@x>", "<l2@x>", Utc(2027, 1, 1, 14, 0, 0)));
    Add(db, MakeRecord("<l2@x>", "<l1@x>", Utc(2027, 1, 1, 15, 0, 0)));
    const std::vector<Rule> list = {
        MakeRule(Action::kHide, Header::kFrom, Match::kContains, u"вася"),
        MakeRule(Action::kWatch, Header::kMessageId, Match::kIs, u"<r@x>", Scope::kThread),
        MakeRule(Action::kHighlight, Header::kMessageId, Match::kIs, u"<a@x>", Scope::kThread),
    };
    const RuleSet set = RulesForGroup(db, list, Today());
    std::vector<Verdict> verdicts;
    ASSERT_TRUE(GroupVerdicts(db, set, &verdicts));
    ASSERT_EQ(verdicts.size(), 6u);
    EXPECT_EQ(verdicts[static_cast<size_t>(root)], kWatched);
    EXPECT_EQ(verdicts[static_cast<size_t>(reply)], kWatched | kHighlighted);  // not hidden
    EXPECT_EQ(verdicts[static_cast<size_t>(deep)], kWatched | kHighlighted);
    EXPECT_EQ(verdicts[static_cast<size_t>(other)], kHidden);
    db.Close();

    RuledCounts counts;
    ASSERT_TRUE(CountUnderRules(u"koi.test", list, Today(), &counts));
    EXPECT_EQ(counts.hiddenUnread, 1);
    EXPECT_EQ(counts.watchedUnread, 3);

    // A "mark read" rule made later reads what it names when the group opens; locked articles
    // stay as they are.
    ASSERT_TRUE(db.Open(u"koi.test"));
    ASSERT_TRUE(db.SetLocked(deep, 1));
    const RuleSet later = RulesForGroup(
        db, {MakeRule(Action::kMarkRead, Header::kMessageId, Match::kIs, u"<a@x>", Scope::kThread)},
        Today());
    EXPECT_EQ(MarkReadByRules(db, later), 1);
    for (const int32_t n : {root, reply, deep, other}) {
        ASSERT_TRUE(db.SelectByNumber(n));
        EXPECT_EQ(db.IsRead(), n == reply) << n;
    }
    EXPECT_EQ(MarkReadByRules(db, set), 0) << "no mark-read rule";
}

}  // namespace
}  // namespace rules
