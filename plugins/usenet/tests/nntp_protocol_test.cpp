// The pure parts of the dialogue: the fetch plan, the GROUP reply, LIST lines, the checks on
// names and ids, and the wire form of a posted body.
#include "plugins/usenet/nntp_protocol.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>

#include "platform/codepage.h"
#include "plugins/usenet/article_post.h"
#include "shared/message/codepages.h"
#include "shared/message/mime_article.h"

namespace usenet {
namespace {

// Takes the numbers in the order of the wire, so Group(30, 1, 30) is what "211 30 1 30" parses to;
// the name keeps its default.
GroupReply Group(int64_t count, int64_t first, int64_t last) {
    GroupReply group;
    group.count = count;
    group.first = first;
    group.last = last;
    return group;
}

// The plan is the span from cursor + 1 to last, and in every row count equals last - cursor. Read
// pointer 950 with a limit of 100 and a last article of 1000 gives cursor 950 and count 50. A read
// pointer of -2 over the same group puts the cursor at 900 and takes 901 to 1000.
TEST(FetchPlanTest, ReadPointersAndLimits) {
    struct Case {
        const char* name;
        GroupReply group;
        // The number of the last article already taken, so 100 goes on at 101. -2 asks for the
        // newest articles, and the other negative values here start from the oldest. A value above
        // the server's last acts like -2: 1001 against a last of 1000 plans 901 to 1000, while
        // exactly 1000 plans nothing.
        int32_t readPointer;
        int32_t limit;
        int64_t count;
        int64_t firstFetched;  // cursor + 1
        // One below firstFetched when there is nothing to fetch: read pointer 1000 at the last
        // article 1000 gives 1001 and 1000.
        int64_t lastFetched;
    };
    // The start never lies below the group's first article: with 991 to 1000 on the server and a
    // read pointer of 5, the cursor moves up to 990, so the limit isn't spent on numbers that have
    // expired. Numbers below 1 are dropped in the same way: a group from 0 to 4 has five articles,
    // but four are planned, 1 to 4.
    const Case cases[] = {
        {"-2, 30 articles, limit 100: all", Group(30, 1, 30), -2, 100, 30, 1, 30},
        {"-2, 1000 articles: the newest 100", Group(1000, 1, 1000), -2, 100, 100, 901, 1000},
        {"0, 1000 articles: the oldest 100", Group(1000, 1, 1000), 0, 100, 100, 1, 100},
        {"-1 reads like 0", Group(1000, 1, 1000), -1, 100, 100, 1, 100},
        {"the next synchronization goes on", Group(1000, 1, 1000), 100, 100, 100, 101, 200},
        {"the rest, fewer than the limit", Group(1000, 1, 1000), 950, 100, 50, 951, 1000},
        {"nothing new", Group(1000, 1, 1000), 1000, 100, 0, 1001, 1000},
        // A rebuilt server numbers anew: a read pointer above its last article would otherwise
        // ask for nothing ever again.
        {"read pointer beyond the server's last", Group(1000, 1, 1000), 5000, 100, 100, 901, 1000},
        {"renumbered, fewer than the limit", Group(3, 1, 3), INT32_MAX, 100, 3, 1, 3},
        {"renumbered, one past the last", Group(1000, 1, 1000), 1001, 100, 100, 901, 1000},
        {"read pointer beyond an empty group", Group(0, 1, 0), 5000, 100, 0, 1, 0},
        {"empty group", Group(0, 1, 0), 0, 100, 0, 1, 0},
        {"expired articles are not asked for", Group(10, 991, 1000), 5, 100, 10, 991, 1000},
        {"-2 within an expired range", Group(10, 991, 1000), -2, 100, 10, 991, 1000},
        {"limit 1", Group(1000, 1, 1000), 0, 1, 1, 1, 1},
        {"numbers at the top of the range", Group(3, INT32_MAX - 2, INT32_MAX), -2, 100, 3,
         INT32_MAX - 2, INT32_MAX},
        {"a first article of 0 asks from 1", Group(5, 0, 4), 0, 100, 4, 1, 4},
        {"an unknown negative read pointer reads like 0", Group(1000, 1, 1000), -7, 100, 100, 1,
         100},
        // Refused by CheckGroupRange; planned without a number below 1 all the same.
        {"negative range", Group(5, -10, -6), 0, 100, 0, -5, -6},
        {"range across 0", Group(5, -2, 2), 0, 100, 2, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FetchPlan plan = PlanFetch(c.group, c.readPointer, c.limit);
        EXPECT_EQ(plan.count, c.count);
        // The cursor is the number just before the first article to fetch, hence the + 1 to
        // compare it with the table.
        EXPECT_EQ(plan.cursor + 1, c.firstFetched);
        EXPECT_EQ(plan.last, c.lastFetched);
    }
}

// GROUP replies as they come from the wire: refused, or the plan made from them.
TEST(GroupReplyTest, RangeChecksAndPlans) {
    // Rows go through the steps in their order of use: parse, check the range, then plan. A
    // refused row ends at the check, so its count and firstFetched are placeholders.
    struct Case {
        const char16_t* line;
        int32_t readPointer;
        const char* problem;  // "" when the reply is planned from
        int64_t count;
        // Compared only when count is above 0, since an empty plan has no first article.
        int64_t firstFetched;
    };
    // A count may not exceed the numbers in the range: 2147483600 to 2147483647 holds 48, so a
    // count of 48 passes and 2147483647 is refused, as is 31 within 1 to 30. With a count of 0 the
    // range may be reversed, but 2 articles in 40 to 30 are refused for their first number. A
    // negative count is reported as negative, even when the range itself is fine.
    const Case cases[] = {
        {u"211 30 1 30 g", 10, "", 20, 11},
        {u"211 0 31 30 g", 30, "", 0, 31},  // empty: last is one below first
        {u"211 0 0 0 g", 0, "", 0, 1},
        {u"211 0 5 9 g", 0, "", 0, 10},  // empty although the range is not
        {u"211 2147483647 2147483600 2147483647 g", 0, "count", 0, 0},
        {u"211 48 2147483600 2147483647 g", 0, "", 48, 2147483600},
        {u"211 5 -10 -6 g", 0, "negative", 0, 0},
        {u"211 -1 1 30 g", 0, "negative", 0, 0},
        {u"211 5 1 99999999999 g", 0, "beyond", 0, 0},
        {u"211 5 99999999999 99999999999 g", 0, "beyond", 0, 0},
        {u"211 0 40 30 g", 0, "", 0, 0},  // an empty group's first may lie anywhere above
        {u"211 2 40 30 g", 0, "first", 0, 0},
        {u"211 31 1 30 g", 0, "count", 0, 0},
        {u"211 1 31 30 g", 0, "count", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::Utf16ToUtf8(c.line));
        GroupReply reply;
        // Parsing accepts every row, including negative and oversized numbers; refusing them is
        // the work of CheckGroupRange, which can then say what is wrong.
        ASSERT_TRUE(ParseGroupReply(c.line, &reply));
        const std::string problem = platform::Utf16ToUtf8(CheckGroupRange(reply));
        // The problem text is matched by one telling word, so its wording can change as long as
        // that word stays.
        if (*c.problem != '\0') {
            EXPECT_THAT(problem, ::testing::HasSubstr(c.problem));
            continue;
        }
        EXPECT_EQ(problem, "");
        // The limit is fixed at 100, so the first row plans 30 - 10 = 20 articles, from 11 on.
        const FetchPlan plan = PlanFetch(reply, c.readPointer, 100);
        EXPECT_EQ(plan.count, c.count);
        if (plan.count > 0) {
            EXPECT_EQ(plan.cursor + 1, c.firstFetched);
        }
    }
}

// One reply object is used throughout, which also shows what a later parse overwrites and what a
// failed one leaves alone.
TEST(GroupReplyTest, Parse) {
    GroupReply reply;
    ASSERT_TRUE(ParseGroupReply(u"211 30 1 30 pelorin.test", &reply));
    EXPECT_EQ(reply.count, 30);
    EXPECT_EQ(reply.first, 1);
    EXPECT_EQ(reply.last, 30);
    EXPECT_EQ(reply.name, u"pelorin.test");

    // The name may be missing. It has to come out empty rather than keep "pelorin.test" from the
    // parse before.
    ASSERT_TRUE(ParseGroupReply(u"211 0 0 0", &reply));
    EXPECT_EQ(reply.name, u"");
    ASSERT_TRUE(ParseGroupReply(u"211 99999999999 -99999999999 7 g extra", &reply));
    // Numbers outside 32 bits are clamped to one step beyond the limit, not to the limit:
    // 99999999999 becomes 2147483648. They stay recognizable as out of range, which a value
    // clamped to INT32_MAX would not. Text after the name is ignored.
    EXPECT_EQ(reply.count, int64_t{INT32_MAX} + 1);
    EXPECT_EQ(reply.first, int64_t{INT32_MIN} - 1);
    EXPECT_EQ(reply.name, u"g");

    reply.name = u"kept";
    // Another code, missing numbers, a number with letters and a line shorter than a code all
    // fail, and the name set above must survive each of them.
    for (const char16_t* bad : {u"411 no such group", u"211", u"211 5 1", u"211 x 1 2 g", u"21"})
        EXPECT_FALSE(ParseGroupReply(bad, &reply)) << platform::Utf16ToUtf8(bad);
    EXPECT_EQ(reply.name, u"kept");
}

// An answer is expected only if both code and article number match the request. 423 and 430 mean
// the article is missing. Another success answer, or the right code with a wrong number, means
// that replies and requests have slipped against each other; what remains is kOther.
TEST(ArticleAnswerTest, FitsTheRequest) {
    struct Case {
        const char16_t* line;
        const char16_t* code;
        int64_t number;
        AnswerFit fit;
    };
    // The number is compared as a whole field: 55 and 5x are not 5, and 99999999999 must not pass
    // for INT32_MAX by being clamped. "2205" does not count as code 220 followed by a 5.
    // kAnyArticleNumber lifts the check of the number, but not that of the code: a 221 is still
    // out of step when 220 was asked for.
    const Case cases[] = {
        {u"220 5 <a@b> article", u"220", 5, AnswerFit::kExpected},
        {u"220\t5\t<a@b>", u"220", 5, AnswerFit::kExpected},
        {u"221 5 <a@b> head", u"221", 5, AnswerFit::kExpected},
        {u"220 0 <a@b>", u"220", kAnyArticleNumber, AnswerFit::kExpected},
        {u"423 no such article number", u"220", 5, AnswerFit::kMissing},
        {u"430 no such article", u"221", 5, AnswerFit::kMissing},
        {u"220 6 <a@b> article", u"220", 5, AnswerFit::kOutOfStep},
        {u"220 55 <a@b> article", u"220", 5, AnswerFit::kOutOfStep},
        {u"220 5x <a@b>", u"220", 5, AnswerFit::kOutOfStep},
        {u"2205 <a@b>", u"220", 5, AnswerFit::kOutOfStep},
        {u"220 <a@b> article", u"220", 5, AnswerFit::kOutOfStep},
        {u"220 99999999999 <a@b>", u"220", INT32_MAX, AnswerFit::kOutOfStep},
        {u"222 5 <a@b> body", u"220", 5, AnswerFit::kOutOfStep},
        {u"220 5 <a@b> article", u"221", 5, AnswerFit::kOutOfStep},
        {u"221 5 <a@b> head", u"220", kAnyArticleNumber, AnswerFit::kOutOfStep},
        {u"211 4 1 4 g", u"220", 5, AnswerFit::kOutOfStep},
        {u"503 hiccup", u"220", 5, AnswerFit::kOther},
        {u"999 what?", u"221", 5, AnswerFit::kOther},
        {u"2xx", u"220", 5, AnswerFit::kOther},
        {u"", u"220", 5, AnswerFit::kOther},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FitOfArticleAnswer(c.line, c.code, c.number), c.fit)
            << platform::Utf16ToUtf8(c.line) << " for " << platform::Utf16ToUtf8(c.code) << " "
            << c.number;
    }
}

// The name runs up to the first blank or tab, and the fields after it may be missing. A lone dot
// ends a list in NNTP, so it yields no name.
TEST(ListLineTest, GroupNames) {
    EXPECT_EQ(GroupNameOfListLine(u"alt.test 10 1 y"), u"alt.test");
    EXPECT_EQ(GroupNameOfListLine(u"short 5"), u"short");
    EXPECT_EQ(GroupNameOfListLine(u"lonely"), u"lonely");
    EXPECT_EQ(GroupNameOfListLine(u"tabbed\t1\t1\ty"), u"tabbed");
    EXPECT_EQ(GroupNameOfListLine(u"."), u"");
    EXPECT_EQ(GroupNameOfListLine(u""), u"");
}

// These strings become arguments of a command line. A blank or tab would split the argument and a
// line end would finish the command, so that "a\r\nQUIT" would send two. The length limit is
// inclusive.
TEST(CommandArgumentTest, NamesAndIds) {
    EXPECT_TRUE(IsValidGroupName(u"de.comp.lang.c++"));
    EXPECT_TRUE(IsValidGroupName(std::u16string(kMaxGroupNameLength, u'a')));
    EXPECT_FALSE(IsValidGroupName(std::u16string(kMaxGroupNameLength + 1, u'a')));
    for (const char16_t* bad : {u"", u"a b", u"a\r\nQUIT", u"a\n", u"a\tb"})
        EXPECT_FALSE(IsValidGroupName(bad));

    EXPECT_TRUE(IsValidMessageId("<abc.123@example.org>"));
    // Rejected also when the line end is the very last character, after an otherwise well-formed
    // id.
    for (const char* bad : {"", "<a b@c>", "<a@b>\r\nPOST", "<a@b>\n"})
        EXPECT_FALSE(IsValidMessageId(bad));
}

// An article without a Message-ID is known by where it was found. The identifier must fit the
// 79 bytes the index keeps, keep the number that tells articles apart, and stay a well-formed id.
TEST(DerivedMessageIdTest, FitsTheIndexAndKeepsTheNumber) {
    const std::string longGroup(300, 'g');
    const std::string longServer(300, 's');
    // What is left after number, "@" and suffix goes to the group first. "alt.test" takes 8 of the
    // 58 bytes and leaves 50 for the server; a group of 300 takes all 58 and leaves none, even for
    // a short server name. INT64_MAX has 19 digits, so 79 - 21 - 1 - 15 = 42 bytes remain.
    const struct {
        std::string server, group;
        int64_t number;
        std::string id;
    } cases[] = {
        {"news.example.org", "alt.test", 42, "<42.alt.test@news.example.org.pelorin-no-id>"},
        {"", "", 0, "<0.@.pelorin-no-id>"},
        // Room for group and server: 79 - 5 ("<123.") - 1 ("@") - 15 = 58 bytes; the server is cut
        // first.
        {longServer, "alt.test", 123, "<123.alt.test@" + std::string(50, 's') + ".pelorin-no-id>"},
        {"news.example.org", longGroup, 123, "<123." + std::string(58, 'g') + "@.pelorin-no-id>"},
        {longServer, longGroup, INT64_MAX,
         "<9223372036854775807." + std::string(42, 'g') + "@.pelorin-no-id>"},
    };
    for (const auto& c : cases) {
        const std::string id = DerivedMessageId(c.server, c.group, c.number);
        EXPECT_EQ(id, c.id) << c.server.size() << " " << c.group.size();
        EXPECT_LE(id.size(), kMaxStoredMessageIdBytes);
        EXPECT_TRUE(IsValidMessageId(id));
    }
    // Both names are cut to the same text here, so only the number can keep the two ids apart.
    EXPECT_NE(DerivedMessageId(longServer, longGroup, 1),
              DerivedMessageId(longServer, longGroup, 2));
}

TEST(PostBodyTest, WireForm) {
    struct Case {
        const char* name;
        std::u16string body;
        PostEncoding encoding;
        std::string wire;
    };
    // In 8-bit form a dot at the start of a line is doubled, because a line of a single dot ends
    // the article; the dot in "x." is left alone. Quoted-printable writes a leading dot as =2E
    // instead, which needs no doubling. Its long lines hold 25 escapes of 3 characters plus the
    // soft break "=", 76 in all, so 100 characters fill four lines, the last without "=".
    const Case cases[] = {
        {"line ends of every kind", u"a\nb\r\nc\rd", PostEncoding::k8Bit, "a\r\nb\r\nc\r\nd"},
        {"a lone dot and leading dots", u".\n..\n.x\nx.", PostEncoding::k8Bit,
         "..\r\n...\r\n..x\r\nx."},
        {"leading dot in the first line", u".start", PostEncoding::k8Bit, "..start"},
        {"empty", u"", PostEncoding::k8Bit, ""},
        // 60 bytes are 80 characters: a line of 76, a line break, 4 more.
        {"base64 lines of 76", std::u16string(60, u'x'), PostEncoding::kBase64,
         std::string(19 * 4, ' ') + "\r\neHh4"},
        {"quoted-printable keeps the lines", u"a b\n.c", PostEncoding::kQuotedPrintable,
         "a b\r\n=2Ec"},
        {"quoted-printable lines of at most 76", std::u16string(100, u'\u0436'),
         PostEncoding::kQuotedPrintable,
         "=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=\r\n"
         "=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=\r\n"
         "=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=\r\n"
         "=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6=D6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The base64 row writes its first line as 76 blanks; each four of them become "eHh4", 19
        // groups for 57 bytes. The loop stops at the first character that isn't a blank, and no
        // other row starts with one.
        std::string expected = c.wire;
        for (size_t i = 0; i < expected.size() && expected[i] == ' '; i += 4)
            expected.replace(i, 4, "eHh4");  // "xxx" in base64
        // Only body and encoding vary between the rows. Under 20866 the letter U+0436 is the
        // single byte D6, which the last row relies on.
        EXPECT_EQ(BuildPostBody({u"", u"", c.body, "", u"", c.encoding, u""}, 20866), expected);
    }
}

TEST(PostHeaderTest, MessageIdDomainAndOneLineValues) {
    EXPECT_EQ(MessageIdDomain(u"Anna <anna@example.org>", u"news.host"), u"anna.example.org");
    EXPECT_EQ(MessageIdDomain(u"anna@example.org", u"news.host"), u"news.host");
    EXPECT_EQ(MessageIdDomain(u"Anna <anna@example.org", u"news.host"), u"news.host");
    // Never a Message-ID a server refuses: no address, an odd one, no server host.
    EXPECT_EQ(MessageIdDomain(u"Anna <>", u"news.host"), u"news.host");
    EXPECT_EQ(MessageIdDomain(u"Anna <a nna@exa mple..org.>", u"h"), u"anna.example.org");
    EXPECT_EQ(MessageIdDomain(u"Anna <@>", u"127.0.0.1"), u"127.0.0.1");
    EXPECT_FALSE(MessageIdDomain(u"Anna <>", u"").empty());
    EXPECT_EQ(MessageIdDomain(u"Anna <>", u"").find_first_of(u" <>@"), std::u16string::npos);
    EXPECT_EQ(OneHeaderLine(u"a\r\n\r\nb\rc\nd"), u"a b c d");
    EXPECT_EQ(OneHeaderLine(std::string_view("x\n")), "x ");
}

// Header text outside ASCII goes out as encoded words in the code page that holds it, else in
// UTF-8; each word at most 75 characters and no character cut in two.
TEST(PostHeaderTest, EncodedHeaderText) {
    const auto decoded = [](const std::string& wire) {
        message::MimeArticle article;
        article.ProcessArticle("Subject: " + wire + "\n\n", true);
        return message::ToWide(article.subject(),
                               article.codePage() != 0 ? article.codePage() : 20866);
    };
    struct Case {
        std::u16string text;
        uint32_t codePage;
        const char* starts;
    };
    const Case cases[] = {
        {u"Plain text", 20866, "Plain text"},
        {u"Привет", 20866, "=?koi8-r?B?8NLJ18XU?="},
        {u"Grüße", 20866, "=?UTF-8?B?"},                 // KOI8-R has no "ü"
        {u"Grüße", 28591, "=?iso-8859-1?B?R3L832U=?="},  // Latin-1 has
        {u"日本語と€", 1252, "=?UTF-8?B?"},
        {std::u16string(60, u'ж') + u"😀", 65001, "=?UTF-8?B?"},
    };
    for (const Case& c : cases) {
        const std::string wire = EncodedHeaderText(c.text, c.codePage);
        EXPECT_EQ(wire.rfind(c.starts, 0), 0u) << wire;
        std::string line;
        for (size_t start = 0; start <= wire.size();) {
            const size_t end = std::min(wire.find("\r\n", start), wire.size());
            EXPECT_LE(end - start, 76u) << wire;  // the fold's space and one word
            start = end + 2;
        }
        for (const char byte : wire)
            EXPECT_LT(static_cast<unsigned char>(byte), 0x80) << wire;
        EXPECT_EQ(decoded(wire), c.text) << wire;
    }
    EXPECT_EQ(EncodedAddress(u"Jürgen Groß <jg@example.org>", 28591),
              "=?iso-8859-1?B?SvxyZ2VuIEdyb98=?= <jg@example.org>");
    EXPECT_EQ(EncodedAddress(u"\"Zoë\" <z@example.org>", 20866),
              "=?UTF-8?B?Wm/Dqw==?= <z@example.org>");
    EXPECT_EQ(EncodedAddress(u"Ann <ann@example.org>", 20866), "Ann <ann@example.org>");
}

TEST(PostAnswerTest, DuplicatesAndDigests) {
    EXPECT_TRUE(IsDuplicateAnswer(u"441 435 Duplicate"));
    EXPECT_TRUE(IsDuplicateAnswer(u"435 duplicate article"));
    EXPECT_TRUE(IsDuplicateAnswer(u"441 Duplicate Message-ID <x@y>"));
    EXPECT_FALSE(IsDuplicateAnswer(u"441 Posting refused"));
    EXPECT_FALSE(IsDuplicateAnswer(u"502 duplicate"));
    EXPECT_FALSE(IsDuplicateAnswer(u"44"));

    PostInput input{u"Ann <a@b>", u"Hi", u"Body", "<r@x>", u"", PostEncoding::k8Bit, u""};
    PostContext context;
    context.groupName = u"pelorin.test";
    const std::string digest = ArticleDigest(input, context);
    EXPECT_EQ(digest.size(), 24u);
    EXPECT_EQ(ArticleDigest(input, context), digest);  // the same article, the same id
    input.body = u"Body.";
    EXPECT_NE(ArticleDigest(input, context), digest);
    input.body = u"Body";
    context.groupName = u"pelorin.other";
    EXPECT_NE(ArticleDigest(input, context), digest);
}

}  // namespace
}  // namespace usenet
