/*
 * Table-driven tests of AddressParser: the name to show for a sender, the bare mailbox taken from
 * a sender line, and the parts of a server string. Each test walks a list of inputs with their
 * expected results and uses EXPECT checks, so one failing row does not hide the rows after it.
 * DisplayName and ParseServer leave results in the parser's fields and therefore get a new parser
 * per row, while MailboxOf and HostOf are static and need none.
 */
#include "shared/message/address_parser.h"

#include <gtest/gtest.h>

#include <climits>

#include "platform/codepage.h"

namespace message {
namespace {

// Covers the fallbacks as well as the plain cases: with no usable name the result is the address
// or the text itself, and a lone "<" gives an empty name.
TEST(AddressParserTest, DisplayName) {
    struct Case {
        std::u16string from;
        std::u16string name;
    };
    const Case cases[] = {
        {u"\"Ivan Petrov\" <ivan@example.org>", u"Ivan Petrov"},
        {u"  Ivan Petrov   <ivan@example.org>", u"Ivan Petrov"},
        {u"<ivan@example.org>", u"ivan@example.org"},  // no name: the address
        {u"  <ivan@example.org>  ", u"ivan@example.org"},
        {u"ivan@example.org (Ivan)", u"ivan@example.org (Ivan)"},  // no "<": unchanged
        {u"\"\" <x@y>", u"\"\" <x@y"},  // empty name: whole text, only the ">" goes
        {u"\"", u"\""},
        {u"<", u""},
        {u"", u""},
    };
    for (const Case& c : cases) {
        // A new parser for each row, so a displayName left by the row before cannot satisfy the
        // check.
        AddressParser parser;
        EXPECT_EQ(parser.DisplayName(c.from), c.name);
        // The method both returns the name and stores it in the field; the two must agree.
        EXPECT_EQ(parser.displayName, c.name);
    }
}

// An empty result means that no mailbox was accepted. Malformed text has to give that and not a
// best guess.
TEST(AddressParserTest, MailboxOf) {
    struct Case {
        std::u16string from;
        std::u16string mailbox;
    };
    // Some rows differ in one detail only. Spaces and tabs around an address are trimmed, but a
    // trailing line feed rejects it. A comma ends the first mailbox of a list, yet not inside
    // quotes or a relay route, where the address follows the colon. A mailbox that begins with "-"
    // is rejected in brackets, after a route and on its own.
    const Case cases[] = {
        {u"Jane Roe <jr@example.org>", u"jr@example.org"},
        {u"jr@example.org", u"jr@example.org"},
        {u"  \tjr@example.org \t", u"jr@example.org"},
        {u"<jr@example.org>", u"jr@example.org"},
        {u"< jr@example.org >", u"jr@example.org"},
        {u"Jane Roe<jr@example.org>", u"jr@example.org"},
        // Brackets, commas and "@" inside quoted strings and comments do not count.
        {u"\"a <b>\" <c@d>", u"c@d"},
        {u"\"a@b, x <y@z>\" <c@d>", u"c@d"},
        {u"\"a \\\" <b@e>\" <c@d>", u"c@d"},  // an escaped quote does not end the string
        {u"\"a\\\\\" <c@d>", u"c@d"},         // an escaped backslash does not escape it
        {u"c@d (Jane Roe)", u"c@d"},
        {u"(Jane) c@d", u"c@d"},
        {u"c@d (Jane (the <x@y>) Roe)", u"c@d"},
        {u"c@d (a \\) <e@f>)", u"c@d"},
        {u"Jane (x) <c@d> (work)", u"c@d"},
        {u"<c@d (home)>", u"c@d"},
        {u"<@relay.example,@other.example:c@d>", u"c@d"},
        {u"jr@[192.0.2.1]", u"jr@[192.0.2.1]"},
        {u"Ivan <\x0438\x0432\x0430\x043d@example.org>", u"\x0438\x0432\x0430\x043d@example.org"},
        // Only the first mailbox of a list.
        {u"a@b, c@d", u"a@b"},
        {u"Ann <a@b>, Joe <c@d>", u"a@b"},
        // No mailbox.
        {u"", u""},
        {u"Jane Roe", u""},
        {u"Jane Roe <>", u""},
        {u"<jr>", u""},
        {u"@example.org", u""},
        {u"jr@", u""},
        {u"Broken <jr@example.org", u""},
        {u"Broken jr@example.org>", u""},
        {u"\"unclosed <jr@example.org>", u""},
        {u"jr@example.org (unclosed", u""},
        {u"<a@b <c@d>>", u""},
        {u"\"Jane\" jr@example.org", u""},  // a phrase without brackets
        {u"j r@example.org", u""},
        {u"\"j r\"@example.org", u""},
        {u"a@b@c", u""},
        {u"jr@exa mple.org", u""},
        {u"jr@example.org\r\nBcc: x@y", u""},
        {u"<jr@example.org\r\nBcc: x@y>", u""},
        {u"jr@example.org\n", u""},
        {u"j\x01r@example.org", u""},
        {u"jr@example.org\x85", u""},
        {u"-oQ/tmp/x@evil (x)", u""},
        {u"Eve <-f@evil>", u""},
        {u"<@relay.example:-x@y>", u""},
        {u"<@relay.example>", u""},
        {u"jr@[192.0.2.1", u""},
    };
    for (const Case& c : cases) {
        // Prints the input as UTF-8, so a failing row can be found in the long table.
        EXPECT_EQ(AddressParser::MailboxOf(c.from), c.mailbox) << platform::Utf16ToUtf8(c.from);
    }
}

// Covers the form user:password@host:port,ssl and http URLs, which give a host and leave the other
// fields empty, zero or false.
TEST(AddressParserTest, ServerStrings) {
    struct Case {
        std::u16string address;
        std::u16string user, password, host;
        int port;
        bool ssl;
    };
    const Case cases[] = {
        {u"news.example.org", u"", u"", u"news.example.org", 0, false},
        {u"news.example.org:119", u"", u"", u"news.example.org", 119, false},
        {u"news.example.org:563,SSL", u"", u"", u"news.example.org", 563, true},
        {u"news.example.org,ssl", u"", u"", u"news.example.org,ssl", 0, false},  // no port
        {u"ann:secret@news.example.org", u"ann", u"secret", u"news.example.org", 0, false},
        // The password may hold "@": the host follows the last one.
        {u"ann:p@ss:w@news.example.org:563,ssl", u"ann", u"p@ss:w", u"news.example.org", 563, true},
        // Without a colon before the "@" the text before it is the password.
        {u"ann@news.example.org", u"", u"ann", u"news.example.org", 0, false},
        {u"ann@news.example.org:120", u"", u"ann", u"news.example.org", 120, false},
        {u":@h", u"", u"", u"h", 0, false},
        {u"h:99999999999999", u"", u"", u"h", INT_MAX, false},
        {u"h:x1", u"", u"", u"h", 0, false},
        // http URLs: host only, escapes decoded, no port or SSL.
        {u"HTTP://user:pw@Feeds.Example.org:8080/rss?x=1", u"", u"", u"Feeds.Example.org", 0,
         false},
        {u"http://exa%6Dple.org/", u"", u"", u"example.org", 0, false},
        {u"http://[::1]:8080/feed", u"", u"", u"::1", 0, false},
        {u"http://", u"", u"", u"", 0, false},
        {u"", u"", u"", u"", 0, false},
    };
    for (const Case& c : cases) {
        AddressParser parser;
        // Old values are planted first: rows that expect an empty user or port 0 fail unless
        // ParseServer resets the fields.
        parser.user = u"stale";
        parser.port = 7;
        parser.ParseServer(c.address);
        EXPECT_EQ(parser.user, c.user);
        EXPECT_EQ(parser.password, c.password);
        EXPECT_EQ(parser.host, c.host);
        EXPECT_EQ(parser.port, c.port);
        EXPECT_EQ(parser.useSsl, c.ssl);
        // The static shortcut must find the same host as the full parse, URLs included.
        EXPECT_EQ(AddressParser::HostOf(c.address), c.host);
    }
}

}  // namespace
}  // namespace message
