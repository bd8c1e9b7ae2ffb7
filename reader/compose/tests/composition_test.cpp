#include "reader/compose/composition.h"

#include <gtest/gtest.h>

#include <string>

namespace compose {
namespace {

// Serves failure output only; no check depends on it. It works per UTF-16 unit, so a surrogate
// pair prints as two question marks.
std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

Source Sample() {
    Source s;
    s.from = u"Jane Roe <jane@example.org>";
    s.subject = u"Offline reading";
    s.dateText = u"Tue, 15 Dec 2026 10:00:00";
    // These line ends are bare LF while the expected bodies have CR LF, so Compose has to convert
    // them. The text ends in a line end and the quote does not; the layouts allow for both.
    s.text = u"First line\nSecond line\n";
    s.quoted = u"JR> First line\nJR> Second line";
    s.groupName = u"comp.misc";
    // The host stands between a login and a port here. The expansion of $H must give the host
    // alone, or a posted greeting would show the login.
    s.serverKey = u"user:secret@news.example.org:119";
    s.userName = u"Ann";
    s.userEmail = u"ann@example.org";
    s.now = u"Tue, 15 Dec 2026 12:00:00 +0100";
    return s;
}

TEST(Composition, ReplySubjects) {
    // An existing prefix counts in either letter case and with a number in round or square
    // brackets, and is kept as written. "Reply to all" starts with the same two letters but has no
    // colon after them, so it gets a prefix.
    const struct {
        const char16_t* subject;
        const char16_t* reply;
    } cases[] = {
        {u"Hello", u"Re: Hello"},
        {u"Re: Hello", u"Re: Hello"},
        {u"RE: Hello", u"RE: Hello"},
        {u"re(2): Hello", u"re(2): Hello"},
        {u"Re[3]: Hello", u"Re[3]: Hello"},
        {u"Reply to all", u"Re: Reply to all"},
        {u"", u"Re: "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplySubject(c.subject), c.reply) << Narrow(c.subject);
}

TEST(Composition, EmailAddresses) {
    // Angle brackets inside a quoted name do not count, so the third case gives c@d and not b.
    const struct {
        std::u16string from, to;
    } cases[] = {
        {u"Jane Roe <jane@example.org>", u"jane@example.org"},
        {u"jane@example.org", u"jane@example.org"},
        {u"\"a <b>\" <c@d>", u"c@d"},
        {u"c@d (Jane Roe)", u"c@d"},
        // No mailbox to answer: the composer shows an empty address rather than the text.
        {u"Broken <jane@example.org", u""},
        {u"-oQ/tmp/x@evil (x)", u""},
        {u"jane@example.org\r\nBcc: x@y", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EmailAddress(c.from), c.to) << Narrow(c.from);
}

TEST(Composition, TemplatesExpandOnceWithCrLf) {
    const Source s = Sample();
    // $FN has to be tried before $F; otherwise the result would start with the whole From text
    // followed by a stray N.
    EXPECT_EQ(ExpandTemplate(u"$FN|$F|$S|$T|$G|$H|$N|$E|$D|$V", s),
              u"Jane Roe|Jane Roe <jane@example.org>|Offline reading|Tue, 15 Dec 2026 "
              u"10:00:00|comp.misc|news.example.org|Ann|ann@example.org|Tue, 15 Dec 2026 "
              u"12:00:00 +0100|Zarvento Pelorin 3.3");
    // A lone LF gains a CR, while a CR LF already there is not doubled.
    EXPECT_EQ(ExpandTemplate(u"a\nb\r\nc\r\n", s), u"a\r\nb\r\nc\r\n");
    // A value holding a variable name is not expanded again: an author cannot make the
    // greeting print the user's address.
    Source hostile = s;
    hostile.from = u"$E $N <x@y>";
    EXPECT_EQ(ExpandTemplate(u"from $F", hostile), u"from $E $N <x@y>");
}

TEST(Composition, BodyLayouts) {
    const Source s = Sample();
    const Templates defaults;  // every template empty: the defaults apply
    const std::u16string bye =
        u"Bye\r\nAnn <ann@example.org>\r\nTue, 15 Dec 2026 12:00:00 +0100\r\n\r\n=== Posted with "
        u"Zarvento Pelorin 3.3";
    const std::u16string groupHello =
        u"Reply to message from Jane Roe <jane@example.org> (Tue, 15 Dec 2026 10:00:00) about "
        u"\"Offline reading\":";
    const std::u16string emailHello =
        u"Hello Jane Roe <jane@example.org>\r\nReply to your message from Tue, 15 Dec 2026 "
        u"10:00:00 about \"Offline reading\":";
    const std::u16string emailBye =
        u"Bye\r\nAnn <ann@example.org>\r\nTue, 15 Dec 2026 12:00:00 +0100";
    const struct {
        Kind kind;
        ReplyMode mode;
        std::u16string body;
    } cases[] = {
        {Kind::kNewArticle, ReplyMode::kQuote, u"Hello All\r\n\r\n\r\n\r\n" + bye + u"\r\n"},
        {Kind::kGroupReply, ReplyMode::kCopy,
         groupHello + u"\r\n\r\n\r\n\r\n" + bye +
             u"\r\n\r\n----- Original Message -----\r\nFrom: Jane Roe <jane@example.org>\r\n"
             u"Sent: Tue, 15 Dec 2026 10:00:00\r\nSubject: Offline reading\r\n\r\nFirst "
             u"line\r\nSecond line\r\n"},
        {Kind::kEmailReply, ReplyMode::kCopy,
         emailHello + u"\r\n\r\n\r\n\r\n" + emailBye +
             u"\r\n\r\n----- Original Message -----\r\nGroup: comp.misc\r\nFrom: Jane Roe "
             u"<jane@example.org>\r\nSent: Tue, 15 Dec 2026 10:00:00\r\nSubject: Offline "
             u"reading\r\n\r\nFirst line\r\nSecond line\r\n"},
        {Kind::kGroupReply, ReplyMode::kQuote,
         groupHello + u"\r\n\r\nJR> First line\r\nJR> Second line\r\n\r\n" + bye + u"\r\n"},
        {Kind::kEmailReply, ReplyMode::kNone,
         emailHello + u"\r\n\r\n\r\n\r\n" + emailBye + u"\r\n"},
        // Below the quote: the caret's line between two empty ones, the farewell under it.
        {Kind::kGroupReply, ReplyMode::kQuoteBelow,
         groupHello + u"\r\n\r\nJR> First line\r\nJR> Second line\r\n\r\n|\r\n\r\n" + bye +
             u"\r\n"},
        {Kind::kEmailReply, ReplyMode::kQuoteBelow,
         emailHello + u"\r\n\r\nJR> First line\r\nJR> Second line\r\n\r\n|\r\n\r\n" + emailBye +
             u"\r\n"},
        {Kind::kNewArticle, ReplyMode::kQuoteBelow, u"Hello All\r\n\r\n\r\n\r\n" + bye + u"\r\n"},
    };
    for (const auto& c : cases) {
        const Composition composed = Compose(c.kind, c.mode, defaults, s);
        // "|" marks where the caret goes; without one it is left to the composer.
        std::u16string body = composed.body;
        if (composed.cursor >= 0)
            body.insert(static_cast<size_t>(composed.cursor), u"|");
        EXPECT_EQ(body, c.body) << Narrow(body);
    }
    const Composition post = Compose(Kind::kNewArticle, ReplyMode::kCopy, defaults, s);
    EXPECT_EQ(post.caption, u"  Post to comp.misc");
    EXPECT_EQ(post.address, u"Ann <ann@example.org>");
    EXPECT_TRUE(post.subject.empty());
    const Composition reply = Compose(Kind::kGroupReply, ReplyMode::kNone, defaults, s);
    EXPECT_EQ(reply.caption, u"  Reply to comp.misc");
    EXPECT_EQ(reply.subject, u"Re: Offline reading");
    const Composition mail = Compose(Kind::kEmailReply, ReplyMode::kNone, defaults, s);
    EXPECT_EQ(mail.caption, u"  E-mail reply");
    EXPECT_EQ(mail.address, u"jane@example.org");

    // A template of the user's own replaces the default.
    Templates own;
    own.newArticleHello = u"Hi $G";
    EXPECT_EQ(Compose(Kind::kNewArticle, ReplyMode::kCopy, own, s).body.substr(0, 14),
              u"Hi comp.misc\r\n");
}

}  // namespace
}  // namespace compose
