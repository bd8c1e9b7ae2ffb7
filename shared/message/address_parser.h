// Person names and mailboxes out of From texts, and the parts of a server address string
// ("user:password@host:port,SSL", or an http URL for feeds).
#pragma once

#include <string>
#include <string_view>

namespace message {

// A small value object, made on the stack where needed. Not thread-safe.
class AddressParser {
  public:
    // The person's name out of a From value: the text before the first "<", trimmed and
    // without surrounding double quotes; when that is empty, the whole value trimmed and
    // without the angle brackets. A value without "<" is returned unchanged. Also kept in
    // `displayName`.
    const std::u16string& DisplayName(std::u16string_view from);

    // The one mailbox address ("local@domain") of an address value such as a From header:
    // "Jane Roe <jr@example.org>", "\"a <b>\" <c@d>", "c@d (Jane Roe)", "<c@d>" or a bare
    // "c@d". Quoted strings (with their quoted pairs) and comments (nested) are read past, so
    // brackets inside them do not count; the text between the angle brackets is the address
    // when there are some, otherwise the text without comments. Only the first mailbox of a
    // list (up to a "," outside quotes, comments and brackets) is read.
    // Empty when there is none: no "@" with text on both sides, an unclosed quote, comment or
    // bracket, or a candidate holding a space, a control character (CR and LF included), one
    // of the specials that a bare address cannot hold, or starting with "-" (so it can never
    // pass for an option of a mail program).
    static std::u16string MailboxOf(std::u16string_view from);

    // Splits a server address string into the fields below (all reset first):
    // - "http://..." (any case): host = the URL's host, percent-escapes decoded;
    // - without "@": host = the whole string;
    // - otherwise user = text before the first ":" (only when that ":" comes before the last
    //   "@"), password = the rest up to its last "@" (so it may hold "@"), host = after it;
    // and, except for URLs, a ":" in the host gives the port (its leading digits) and cuts the
    // host, and then a string containing "," and ending in "ssl" (any case) sets useSsl.
    // The host is taken as given: callers that make a file name of it must sanitise it.
    void ParseServer(std::u16string_view address);

    // The host of `address` as ParseServer finds it.
    static std::u16string HostOf(std::u16string_view address);

    std::u16string user;
    std::u16string password;
    std::u16string host;
    std::u16string displayName;
    int port = 0;  // 0: none given; digits beyond INT_MAX saturate
    bool useSsl = false;
};

}  // namespace message
