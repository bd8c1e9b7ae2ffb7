// Composing a new article, a reply to the group and a reply by e-mail: the greeting and
// farewell templates with their $-variables, the reply subject, the address, the caption and
// the body layouts. Plain functions over texts; the composer screen shows the result.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace compose {

enum class Kind { kNewArticle, kGroupReply, kEmailReply };
// GroupReplyMode / EmailReplyMode. kQuoteBelow quotes the article and leaves the place to
// write below the quote, above the farewell.
enum class ReplyMode : int32_t { kCopy = 0, kQuote = 1, kNone = 2, kQuoteBelow = 3 };

// Everything a composition is made of, as UTF-16 texts with LF or CR LF line ends.
struct Source {
    // The article answered (for a new article: whatever article is current, or nothing).
    std::u16string from;  // the From text as stored
    std::u16string subject;
    std::u16string dateText;  // local time
    std::u16string text;      // the article's text, not reformatted (copy mode)
    std::u16string quoted;    // the text reformatted with the author's quote mark (quote mode)
    // The group.
    std::u16string groupName;
    std::u16string serverKey;
    // The user and the moment.
    std::u16string userName;   // LastUserName
    std::u16string userEmail;  // LastUserEmail
    std::u16string now;        // the current date and time with zone (RFC 822 form)
};

// The templates, each as stored; an empty one is replaced by its default.
struct Templates {
    std::u16string newArticleHello;
    std::u16string replyArticleHello;
    std::u16string articleBye;
    std::u16string replyEmailHello;
    std::u16string emailBye;
};

inline constexpr char16_t kDefaultNewArticleHello[] = u"Hello All";
inline constexpr char16_t kDefaultReplyArticleHello[] =
    u"Reply to message from $F ($T) about \"$S\":";
inline constexpr char16_t kDefaultArticleBye[] = u"Bye\n$N <$E>\n$D\n\n=== Posted with $V";
inline constexpr char16_t kDefaultReplyEmailHello[] =
    u"Hello $F\nReply to your message from $T about \"$S\":";
inline constexpr char16_t kDefaultEmailBye[] = u"Bye\n$N <$E>\n$D";
// The product line of "$V".
inline constexpr char16_t kPostedWith[] = u"Zarvento Pelorin 3.3";

// Replaces the variables $FN, $F, $S, $T, $G, $H, $N, $E, $D and $V (longest name first at
// each place) in one pass: a value that itself holds a variable name is not expanded again,
// so an author cannot put the user's name or address into a text. Line ends become CR LF.
std::u16string ExpandTemplate(std::u16string_view text, const Source& source);

// "Re: " before the subject unless it starts with "re:", "re(" or "re[" in any letter case.
std::u16string ReplySubject(std::u16string_view subject);

// The address of an e-mail reply: the one mailbox of the From text (message::AddressParser::
// MailboxOf), without display name and comments; empty when the From text holds none.
std::u16string EmailAddress(std::u16string_view from);

// "From:" line of a group post: "Name <address>".
std::u16string SenderLine(const Source& source);

struct Composition {
    std::u16string caption;  // "  Post to <group>", "  Reply to <group>", "  E-mail reply"
    std::u16string subject;
    std::u16string address;  // the sender line of a group post, the To address of an e-mail
    std::u16string body;     // CR LF line ends
    // Where the caret goes: an offset into `body` (UTF-16 units, CR LF counted as two); -1
    // leaves it to the composer (the start of the text).
    int32_t cursor = -1;
};

Composition Compose(Kind kind, ReplyMode mode, const Templates& templates, const Source& source);

// LF and CR LF alike become CR LF.
std::u16string WithCrLf(std::u16string_view text);

}  // namespace compose
