#include "reader/compose/composition.h"

#include <array>
#include <utility>

#include "shared/message/address_parser.h"

namespace compose {

namespace {

char16_t Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

// Returns a reference, either to `text` itself or to `*storage`, which is written only when `text`
// is empty. Both must therefore outlive the result; a temporary passed as `text` would leave it
// dangling.
const std::u16string& OrDefault(const std::u16string& text, const char16_t* fallback,
                                std::u16string* storage) {
    if (!text.empty())
        return text;
    *storage = fallback;
    return *storage;
}

}  // namespace

// Text that already has CR LF comes through unchanged, so a second pass does no harm. A CR without
// an LF after it is kept: "a\nb\r\nc\r" becomes "a\r\nb\r\nc\r".
std::u16string WithCrLf(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            continue;  // the LF that follows writes the pair
        if (text[i] == u'\n') {
            out += u"\r\n";
            continue;
        }
        out += text[i];
    }
    return out;
}

std::u16string ExpandTemplate(std::u16string_view text, const Source& source) {
    message::AddressParser parser;
    const std::u16string display = parser.DisplayName(source.from);
    const std::u16string version = kPostedWith;
    // The first match wins, so $FN must stay ahead of $F: otherwise "$FN" would give the whole
    // From text followed by "N". The entries point into `source` and the two locals above.
    const std::array<std::pair<std::u16string_view, const std::u16string*>, 10> variables = {{
        {u"$FN", &display},
        {u"$F", &source.from},
        {u"$S", &source.subject},
        {u"$T", &source.dateText},
        {u"$G", &source.groupName},
        {u"$H", nullptr},  // the host of the server key, made when used
        {u"$N", &source.userName},
        {u"$E", &source.userEmail},
        {u"$D", &source.now},
        {u"$V", &version},
    }};
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == u'$') {
            for (const auto& [name, value] : variables) {
                // substr shortens at the end of the text, so a final "$F" simply fails against
                // "$FN" and then matches the next entry.
                if (text.substr(i, name.size()) == name) {
                    out += value ? *value : message::AddressParser::HostOf(source.serverKey);
                    i += name.size();
                    replaced = true;
                    break;
                }
            }
        }
        // An unknown variable is kept as typed: for "$X" the "$" is copied here, and the "X" on
        // the next round.
        if (!replaced)
            out += text[i++];
    }
    return WithCrLf(out);
}

std::u16string ReplySubject(std::u16string_view subject) {
    // The third character decides: "RE[2]: x" stays as it is, while "Regarding x" becomes "Re:
    // Regarding x". The length test comes first so that short subjects are not indexed past their
    // end; an empty one gives "Re: ".
    if (subject.size() >= 3 && Lower(subject[0]) == u'r' && Lower(subject[1]) == u'e' &&
        (subject[2] == u':' || subject[2] == u'(' || subject[2] == u'['))
        return std::u16string(subject);
    return u"Re: " + std::u16string(subject);
}

std::u16string EmailAddress(std::u16string_view from) {
    return message::AddressParser::MailboxOf(from);
}

std::u16string SenderLine(const Source& source) {
    return source.userName + u" <" + source.userEmail + u">";
}

Composition Compose(Kind kind, ReplyMode mode, const Templates& templates, const Source& source) {
    Composition result;
    std::u16string a, b;
    const bool email = kind == Kind::kEmailReply;
    const std::u16string& helloTemplate =
        kind == Kind::kNewArticle
            ? OrDefault(templates.newArticleHello, kDefaultNewArticleHello, &a)
        : email ? OrDefault(templates.replyEmailHello, kDefaultReplyEmailHello, &a)
                : OrDefault(templates.replyArticleHello, kDefaultReplyArticleHello, &a);
    const std::u16string& byeTemplate =
        email ? OrDefault(templates.emailBye, kDefaultEmailBye, &b)
              : OrDefault(templates.articleBye, kDefaultArticleBye, &b);
    const std::u16string hello = ExpandTemplate(helloTemplate, source);
    const std::u16string bye = ExpandTemplate(byeTemplate, source);

    switch (kind) {
        case Kind::kNewArticle:
            result.caption = u"  Post to " + source.groupName;
            result.address = SenderLine(source);
            break;
        case Kind::kGroupReply:
            result.caption = u"  Reply to " + source.groupName;
            result.subject = ReplySubject(source.subject);
            result.address = SenderLine(source);
            break;
        case Kind::kEmailReply:
            result.caption = u"  E-mail reply";
            result.subject = ReplySubject(source.subject);
            result.address = EmailAddress(source.from);
            break;
    }

    if (kind == Kind::kNewArticle || mode == ReplyMode::kNone) {
        result.body = hello + u"\r\n\r\n\r\n\r\n" + bye + u"\r\n";
    } else if (mode == ReplyMode::kQuote) {
        result.body = hello + u"\r\n\r\n" + WithCrLf(source.quoted) + u"\r\n\r\n" + bye + u"\r\n";
    } else if (mode == ReplyMode::kQuoteBelow) {
        // The quote, an empty line, the line to write on, an empty line, the farewell.
        std::u16string quoted = WithCrLf(source.quoted);
        while (quoted.size() >= 2 && quoted.compare(quoted.size() - 2, 2, u"\r\n") == 0)
            quoted.resize(quoted.size() - 2);
        result.body = hello + u"\r\n\r\n" + quoted + u"\r\n\r\n";
        result.cursor = static_cast<int32_t>(result.body.size());
        result.body += u"\r\n\r\n" + bye + u"\r\n";
    } else {
        result.body =
            hello + u"\r\n\r\n\r\n\r\n" + bye + u"\r\n\r\n----- Original Message -----\r\n";
        if (email)
            result.body += u"Group: " + source.groupName + u"\r\n";
        result.body += u"From: " + source.from + u"\r\nSent: " + source.dateText +
                       u"\r\nSubject: " + source.subject + u"\r\n\r\n" + WithCrLf(source.text);
    }
    return result;
}

}  // namespace compose
