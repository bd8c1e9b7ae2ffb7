#include "plugins/feed/atom_feed.h"

#include <optional>

#include "plugins/feed/feed_articles.h"
#include "shared/message/ascii.h"
#include "shared/message/html_text.h"

namespace feed {

namespace {

// Matches nodes such as "?xml" and "!DOCTYPE", which may stand before the root element.
bool IsDeclaration(const FeedNode* node) {
    return !node->name.empty() && (node->name[0] == '!' || node->name[0] == '?');
}

enum class TextKind { kText, kHtml, kXhtml };

// A missing attribute list, a missing type and an unknown type all count as text. Case and outer
// blanks do not matter: " HTML " is html.
TextKind KindOf(const FeedNode* node) {
    if (!node->attributes)
        return TextKind::kText;
    const std::optional<std::string> type = AttributeValue(*node->attributes, "type");
    if (!type)
        return TextKind::kText;
    const std::string kind = message::LowerAscii(message::TrimBlanks(*type));
    if (kind == "html" || kind == "text/html")
        return TextKind::kHtml;
    if (kind == "xhtml" || kind == "application/xhtml+xml")
        return TextKind::kXhtml;
    return TextKind::kText;
}

// Inline xhtml stands in one div that is not part of the content: its inside, when the markup
// is such a div ("<div ...>", "<xhtml:div ...>"); else the markup as it is.
std::string_view WithoutWrapper(std::string_view markup) {
    if (markup.size() < 2 || markup[0] != '<')
        return markup;
    // The name ends at a blank, ">" or "/", so "<xhtml:div class=...>" gives "xhtml:div", whose
    // last four characters are ":div".
    size_t nameEnd = 1;
    while (nameEnd < markup.size() && !message::IsBlankAscii(markup[nameEnd]) &&
           markup[nameEnd] != '>' && markup[nameEnd] != '/')
        ++nameEnd;
    const std::string name = message::LowerAscii(markup.substr(1, nameEnd - 1));
    if (name != "div" && (name.size() < 4 || name.compare(name.size() - 4, 4, ":div") != 0))
        return markup;
    const size_t open = markup.find('>', nameEnd);
    // The closing tag is searched with the name as written, prefix and case included, and from the
    // end, so that inner divs do not end the content early.
    const std::string closing = "</" + std::string(markup.substr(1, nameEnd - 1));
    const size_t close = markup.rfind(closing);
    // Only ">" and blanks may follow the closing name; in "<div>a</div><p>b</p>" more markup
    // follows, and the whole is returned unchanged.
    if (open == std::string_view::npos || close == std::string_view::npos || close <= open ||
        message::TrimBlanks(markup.substr(close + closing.size())) != ">")
        return markup;
    // For "<div><b>x</b></div>" open is 4 and close is 13, which leaves the 8 characters
    // "<b>x</b>".
    return message::TrimBlanks(markup.substr(open + 1, close - open - 1));
}

}  // namespace

std::unique_ptr<FeedDocument> ParseFeed(std::string bytes, uint32_t codePage, ParseStatus* status,
                                        const ParseLimits& limits) {
    std::unique_ptr<FeedDocument> document =
        FeedDocument::Parse(std::move(bytes), codePage, status, limits);
    AtomNames names;
    if (*status != ParseStatus::kOk || AtomNames::FindFeed(*document, &names) == nullptr)
        return document;
    ParseRules atom;
    atom.emptyElementTags = true;
    std::string again(document->bytes());
    document.reset();
    return FeedDocument::Parse(std::move(again), codePage, status, limits, atom);
}

std::unique_ptr<FeedDocument> ParseFeedStreaming(DocumentBytes bytes, uint32_t codePage,
                                                 ParseStatus* status, const ParseLimits& limits) {
    std::unique_ptr<FeedDocument> document =
        FeedDocument::ParseStreaming(std::move(bytes), codePage, status, limits);
    AtomNames names;
    if (*status != ParseStatus::kOk || AtomNames::FindFeed(*document, &names) == nullptr)
        return document;
    ParseRules atom;
    atom.emptyElementTags = true;
    DocumentBytes again = document->TakeBytes();
    document.reset();
    return FeedDocument::ParseStreaming(std::move(again), codePage, status, limits, atom);
}

// The names are cleared at the start and filled only on success, so each null return leaves a set
// that matches nothing.
const FeedNode* AtomNames::FindFeed(const FeedDocument& document, AtomNames* names) {
    *names = AtomNames();
    // The root element: the first node of the top-level chain that is no declaration.
    const FeedNode* root = document.root();
    while (root != nullptr && IsDeclaration(root))
        root = root->nextSibling;
    if (root == nullptr)
        return nullptr;
    const std::string& name = root->name;
    const size_t colon = name.find(':');
    const std::string_view local = colon == std::string::npos
                                       ? std::string_view(name)
                                       : std::string_view(name).substr(colon + 1);
    if (local != "feed")
        return nullptr;

    const std::string_view attributes = root->attributes.value_or(std::string_view());
    AtomNames found;
    const std::optional<std::string> defaultSpace = AttributeValue(attributes, "xmlns");
    if (colon == std::string::npos) {
        // "<feed>" is Atom's unless it names another namespace.
        if (defaultSpace && message::TrimBlanks(*defaultSpace) != kAtomNamespace)
            return nullptr;
        found.unprefixed_ = true;
    } else {
        const std::string prefix = name.substr(0, colon);
        const std::optional<std::string> bound = AttributeValue(attributes, "xmlns:" + prefix);
        if (!bound || message::TrimBlanks(*bound) != kAtomNamespace)
            return nullptr;
        found.prefixes_.push_back(prefix + ":");
        // Under a prefixed root, unprefixed names count as Atom only when the default namespace
        // says so; without one they do not, unlike under a plain "<feed>".
        found.unprefixed_ = defaultSpace && message::TrimBlanks(*defaultSpace) == kAtomNamespace;
    }
    // Other prefixes the feed element binds to Atom as well.
    for (size_t at = attributes.find("xmlns:"); at != std::string_view::npos;
         at = attributes.find("xmlns:", at + 6)) {
        size_t end = at + 6;
        while (end < attributes.size() && !message::IsBlankAscii(attributes[end]) &&
               attributes[end] != '=')
            ++end;
        const std::string prefix = message::LowerAscii(attributes.substr(at + 6, end - at - 6));
        const std::optional<std::string> bound = AttributeValue(attributes, "xmlns:" + prefix);
        if (prefix.empty() || !bound || message::TrimBlanks(*bound) != kAtomNamespace)
            continue;
        // The root's own prefix is found again by this loop: for "<atom:feed xmlns:atom=...>" the
        // list already holds "atom:".
        bool known = false;
        for (const std::string& p : found.prefixes_)
            known = known || p == prefix + ":";
        if (!known)
            found.prefixes_.push_back(prefix + ":");
    }
    *names = std::move(found);
    return root;
}

// Compares case-sensitively and in full length: with the prefix "atom:", "atom:entry" has 5 + 5
// characters and matches "entry", while "atom:entries" does not.
bool AtomNames::Is(const FeedNode* node, std::string_view local) const {
    if (node == nullptr)
        return false;
    const std::string_view name = node->name;
    if (unprefixed_ && name == local)
        return true;
    for (const std::string& prefix : prefixes_) {
        if (name.size() == prefix.size() + local.size() &&
            name.substr(0, prefix.size()) == prefix && name.substr(prefix.size()) == local)
            return true;
    }
    return false;
}

const FeedNode* AtomNames::Child(const FeedNode* parent, std::string_view local) const {
    if (parent == nullptr)
        return nullptr;
    for (const FeedNode* node = FirstChild(parent); node != nullptr; node = node->nextSibling) {
        if (Is(node, local))
            return node;
    }
    return nullptr;
}

const FeedNode* AtomNames::Next(const FeedNode* node, std::string_view local) const {
    for (node = node != nullptr ? node->nextSibling : nullptr; node != nullptr;
         node = node->nextSibling) {
        if (Is(node, local))
            return node;
    }
    return nullptr;
}

// A null node gives an empty result, so a caller can pass what Child returned without checking it.
AtomText ReadAtomText(const FeedNode* node, ReferenceBytes references, std::string_view base) {
    AtomText out;
    if (node == nullptr)
        return out;
    switch (KindOf(node)) {
        case TextKind::kText:
            out.plain = std::string(message::TrimBlanks(DecodeXmlText(node->content, references)));
            // Escaping comes before the line breaks are replaced; the other way round the "<br>"
            // would be escaped too. "a<b" and "c" on two lines become "a&lt;b<br>c".
            out.html = EscapeHtml(out.plain);
            out.html = message::ReplaceAll(out.html, "\n", "<br>");  // lines stay lines
            break;
        case TextKind::kHtml: {
            // One round of decoding turns "&lt;b&gt;x&lt;/b&gt;" into the markup "<b>x</b>", from
            // which both forms are made. The copy is taken in the same statement, while the
            // decoded text still exists.
            const std::string markup(message::TrimBlanks(DecodeXmlText(node->content, references)));
            out.plain = PlainText(markup);
            out.html = AbsoluteLinks(markup, base);
            break;
        }
        case TextKind::kXhtml: {
            // The markup stands in the document as it is; a CDATA section (not XHTML, but
            // written by some) is taken as its text.
            std::string markup(WithoutWrapper(message::TrimBlanks(node->content)));
            if (markup.rfind("<![CDATA[", 0) == 0)
                markup = std::string(message::TrimBlanks(DecodeXmlText(markup, references)));
            out.plain = PlainText(markup);
            out.html = AbsoluteLinks(markup, base);
            break;
        }
    }
    return out;
}

// Takes no notice of a type attribute, unlike ReadAtomText, so markup in the value is not removed.
std::string AtomValue(const FeedNode* node, ReferenceBytes references) {
    if (node == nullptr)
        return std::string();
    return std::string(message::TrimBlanks(DecodeXmlText(node->content, references)));
}

std::string AtomBase(const FeedNode* node, std::string_view documentUrl,
                     ReferenceBytes references) {
    std::vector<std::string> bases;  // innermost first
    for (const FeedNode* n = node; n != nullptr; n = n->parent) {
        if (!n->attributes)
            continue;
        std::optional<std::string> base = AttributeValue(*n->attributes, "xml:base", references);
        if (base)
            bases.push_back(std::move(*base));
    }
    std::string result(documentUrl);
    for (auto it = bases.rbegin(); it != bases.rend(); ++it)
        result = result.empty() ? std::string(message::TrimBlanks(*it)) : ResolveUrl(result, *it);
    return result;
}

message::DateTime ParseAtomDate(std::string_view text) {
    std::string date(message::TrimBlanks(text));
    // The date and time up to the seconds fill 19 characters, so a fraction can only start at
    // index 19. In "2003-12-13T18:30:02.25+01:00" end stops at 22, three characters go, and the
    // zone moves up behind the seconds.
    if (date.size() > 19 && date[19] == '.') {
        size_t end = 20;
        while (end < date.size() && date[end] >= '0' && date[end] <= '9')
            ++end;
        date.erase(19, end - 19);
    }
    return ParseW3cDate(date);
}

std::string CollapseBlanks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool blank = false;
    // A blank is only noted and is written before the next visible character, so a run of them
    // gives one. The trimmed input keeps the result from starting with a blank.
    for (const char c : message::TrimBlanks(text)) {
        if (message::IsBlankAscii(c)) {
            blank = true;
            continue;
        }
        if (blank)
            out.push_back(' ');
        blank = false;
        out.push_back(c);
    }
    return out;
}

}  // namespace feed
