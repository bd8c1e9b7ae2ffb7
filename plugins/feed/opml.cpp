#include "plugins/feed/opml.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>

#include "platform/codepage.h"
#include "plugins/feed/feed_markup.h"
#include "shared/message/ascii.h"
#include "shared/message/codepages.h"

namespace feed {

namespace {

constexpr size_t kNotFound = std::string_view::npos;
// How much of a tag a problem report quotes.
constexpr size_t kQuotedTagBytes = 60;
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes are compared first, so names of different length cost no lower-case copies.
    return a.size() == b.size() && message::LowerAscii(a) == message::LowerAscii(b);
}

// Blanks and control characters collapsed to single blanks, trimmed: a title as a name.
std::string CleanTitle(std::string_view text) {
    std::string out;
    // A blank is only remembered here and written before the next visible character, so leading
    // and trailing ones vanish: "  a \n b " becomes "a b".
    bool blank = false;
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == ' ') {
            blank = !out.empty();
            continue;
        }
        if (blank)
            out.push_back(' ');
        blank = false;
        out.push_back(c);
    }
    return out;
}

std::string Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

// The encoding the XML declaration names, lower case; empty when there is none.
std::string DeclaredEncoding(std::string_view bytes) {
    if (bytes.substr(0, 5) != "<?xml")
        return std::string();
    const size_t end = bytes.find("?>");
    if (end == kNotFound)
        return std::string();
    // The "?>" cannot be found before offset 5, since the first five bytes are known to be
    // "<?xml"; the length `end - 5` therefore never wraps.
    const std::optional<std::string> encoding =
        AttributeValue(bytes.substr(5, end - 5), "encoding");
    return encoding ? message::LowerAscii(Trimmed(*encoding)) : std::string();
}

// The document in UTF-8, as its declaration says it is written.
std::string AsUtf8(std::string_view bytes) {
    // A byte order mark wins over whatever encoding the declaration names, and is cut off so that
    // it does not stand before the first tag.
    if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom)
        return std::string(bytes.substr(kUtf8Bom.size()));
    const std::string encoding = DeclaredEncoding(bytes);
    if (encoding.empty() || encoding == "utf-8" || encoding == "utf8")
        return std::string(bytes);
    const uint32_t codePage = message::CodePageOfCharset(encoding);
    // An encoding with no known code page leaves the bytes as they are, so the tags can still be
    // scanned.
    if (codePage == 0 || codePage == 65001)
        return std::string(bytes);
    return platform::Utf16ToUtf8(message::ToWide(bytes, codePage));
}

// One element of the nesting as the scanner sees it.
struct Open {
    // Kept as written, since EndTag compares it exactly, case included.
    std::string name;
    bool folder = false;  // an outline whose title is part of the folder path
    std::string title;
};

class Scanner {
  public:
    // `text` is only viewed, so it must outlive the scanner, as must `document`.
    Scanner(std::string_view text, OpmlDocument* document) : text_(text), document_(document) {}

    bool Run(std::string* error) {
        size_t pos = 0;
        // Each branch moves `pos` past the "<" it found, so the loop ends on any input. The longer
        // "<!--" and "<![CDATA[" have to be tested before "<!", or a ">" inside a comment or CDATA
        // section would end it early. Elements still open when the text ends are not reported.
        while (pos < text_.size()) {
            const size_t open = text_.find('<', pos);
            if (open == kNotFound)
                break;
            if (Starts(open, "<?")) {
                pos = Skip(open, "?>");
            } else if (Starts(open, "<!--")) {
                pos = Skip(open, "-->");
            } else if (Starts(open, "<![CDATA[")) {
                pos = Skip(open, "]]>");
            } else if (Starts(open, "<!")) {
                pos = SkipDeclaration(open);
            } else if (Starts(open, "</")) {
                pos = EndTag(open);
            } else {
                pos = StartTag(open, error);
                if (pos == kNotFound)
                    return false;
            }
        }
        if (!sawRoot_) {
            *error = "not an OPML file (it holds no element)";
            return false;
        }
        return true;
    }

  private:
    bool Starts(size_t pos, std::string_view prefix) const {
        return text_.compare(pos, prefix.size(), prefix) == 0;
    }

    size_t Skip(size_t pos, std::string_view end) const {
        // An unterminated construct swallows the rest of the text.
        const size_t found = text_.find(end, pos);
        return found == kNotFound ? text_.size() : found + end.size();
    }

    // "<!DOCTYPE ...>", with an internal subset in brackets; nothing of it is used.
    size_t SkipDeclaration(size_t pos) const {
        const size_t close = text_.find('>', pos);
        // A "[" before the first ">" means an internal subset, whose own declarations contain ">".
        // In "<!DOCTYPE opml [<!ENTITY a 'b'>]>" the skip goes to "]" first and then to the ">"
        // after it.
        const size_t bracket = text_.find('[', pos);
        if (bracket != kNotFound && (close == kNotFound || bracket < close))
            return Skip(Skip(bracket, "]"), ">");
        return close == kNotFound ? text_.size() : close + 1;
    }

    int LineAt(size_t pos) {
        // Counting resumes where the last call stopped, so many problems still cost one pass over
        // the text. Positions must therefore come in ascending order; an earlier one would get the
        // later line number.
        for (; lineCounted_ < pos && lineCounted_ < text_.size(); ++lineCounted_) {
            if (text_[lineCounted_] == '\n')
                ++line_;
        }
        return line_;
    }

    void Problem(size_t pos, std::string outline, std::string reason) {
        OpmlProblem problem;
        problem.line = LineAt(pos);
        problem.outline = std::move(outline);
        problem.reason = std::move(reason);
        document_->problems.push_back(std::move(problem));
    }

    std::string Quoted(size_t pos, size_t end) const {
        std::string tag = CleanTitle(text_.substr(pos, std::min(end - pos, kQuotedTagBytes)));
        if (end - pos > kQuotedTagBytes)
            tag += "...";
        return tag;
    }

    std::string FolderPath() const {
        std::string path;
        // Outlines without a title, and elements such as "body", add nothing: a feed inside "News"
        // and then "Tech" gets "News / Tech", even with an untitled outline between them.
        for (const Open& open : open_) {
            if (!open.folder)
                continue;
            if (!path.empty())
                path += " / ";
            path += open.title;
        }
        return path;
    }

    size_t EndTag(size_t pos) {
        const size_t close = text_.find('>', pos);
        const size_t end = close == kNotFound ? text_.size() : close + 1;
        const std::string name =
            Trimmed(text_.substr(pos + 2, (close == kNotFound ? text_.size() : close) - pos - 2));
        // Close up to the element of that name; an end tag that closes nothing is reported
        // when it would have closed an outline, and otherwise passed over.
        for (size_t i = open_.size(); i > 0; --i) {
            if (open_[i - 1].name == name) {
                open_.resize(i - 1);
                return end;
            }
        }
        if (EqualsIgnoringCase(name, "outline"))
            Problem(pos, Quoted(pos, end), "an end tag that closes no outline");
        return end;
    }

    // The end of the start tag at `pos` ("/>" or ">" outside quoted values); npos when the
    // text ends first, or when a "<" comes first: XML allows none inside a tag, not even in
    // a quoted value, so the tag was broken off and a new one starts there.
    size_t TagEnd(size_t pos) const {
        char quote = '\0';
        for (size_t i = pos + 1; i < text_.size(); ++i) {
            const char c = text_[i];
            if (c == '<')
                return kNotFound;
            // Inside a value only the same quote character ends it, so the ">" in title="a > b"
            // and the apostrophe in "it's" do not end the tag or the value.
            if (quote != '\0') {
                if (c == quote)
                    quote = '\0';
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                return i;
            }
        }
        return kNotFound;
    }

    // Handles one start tag and returns where scanning goes on; kNotFound is kept for errors that
    // end the whole reading. The text after the tag is left to Run, which meets any child tags
    // there.
    size_t StartTag(size_t pos, std::string* error) {
        const size_t close = TagEnd(pos);
        if (close == kNotFound) {
            const size_t next = text_.find('<', pos + 1);
            // The broken tag ends at the next "<", so the tag starting there is still read.
            const size_t end = next == kNotFound ? text_.size() : next;
            if (!sawRoot_) {
                *error = "not an OPML file (its first tag is broken)";
                return kNotFound;
            }
            Problem(pos, Quoted(pos, end), "a tag that is never closed");
            return end;
        }
        std::string_view inner = text_.substr(pos + 1, close - pos - 1);
        // The slash is taken off before the name is cut, or "<body/>" would give the name "body/".
        const bool empty = !inner.empty() && inner.back() == '/';
        if (empty)
            inner.remove_suffix(1);
        size_t nameEnd = 0;
        while (nameEnd < inner.size() && !IsBlank(inner[nameEnd]))
            ++nameEnd;
        const std::string name(inner.substr(0, nameEnd));
        const std::string_view attributes = inner.substr(nameEnd);

        if (!sawRoot_) {
            sawRoot_ = true;
            if (!EqualsIgnoringCase(name, "opml")) {
                *error = "not an OPML file (its root element is <" + CleanTitle(name) + ">)";
                return kNotFound;
            }
        }
        // Only a title directly inside "head" names the document. Its text runs to the next "</"
        // and is decoded, so "A &amp; B" is kept as "A & B".
        if (EqualsIgnoringCase(name, "title") && !empty && open_.size() >= 1 &&
            EqualsIgnoringCase(open_.back().name, "head")) {
            const size_t endTitle = text_.find("</", close + 1);
            const size_t stop = endTitle == kNotFound ? text_.size() : endTitle;
            document_->title = CleanTitle(
                DecodeXmlText(text_.substr(close + 1, stop - close - 1), ReferenceBytes::kUtf8));
        }
        Open element;
        element.name = name;
        // This has to come before the push: FolderPath would otherwise count the outline as its
        // own folder. An empty element is never pushed, as no end tag will follow to remove it.
        if (EqualsIgnoringCase(name, "outline"))
            Outline(pos, close + 1, attributes, &element);
        if (!empty)
            open_.push_back(std::move(element));
        return close + 1;
    }

    // Records the outline at `pos` as a feed, a problem or neither, and fills `element` with the
    // folder its children will stand in. `end` is the position after the tag and serves only to
    // quote it.
    void Outline(size_t pos, size_t end, std::string_view attributes, Open* element) {
        const auto value = [attributes](const char* name) {
            return AttributeValue(attributes, name, ReferenceBytes::kUtf8);
        };
        std::string title = CleanTitle(value("title").value_or(std::string()));
        // A title of nothing but blanks counts as missing too, so "text" is used in its place.
        if (title.empty())
            title = CleanTitle(value("text").value_or(std::string()));
        const std::optional<std::string> url = value("xmlUrl");
        const std::string type = message::LowerAscii(Trimmed(value("type").value_or("")));
        // Problem reports need something to point at, so an untitled outline is quoted from its
        // tag; a feed keeps its empty title.
        const std::string name = !title.empty() ? title : Quoted(pos, end);
        if (url) {
            const std::string address = Trimmed(*url);
            if (address.empty()) {
                Problem(pos, name, "a feed outline with an empty xmlUrl");
            } else {
                OpmlFeed feed;
                feed.url = address;
                feed.title = title;
                feed.folder = FolderPath();
                document_->feeds.push_back(std::move(feed));
            }
        } else if (type == "rss" || type == "atom") {
            Problem(pos, name, "a feed outline without xmlUrl");
        }
        // Whatever it holds stands in a folder of its name.
        element->folder = !title.empty();
        element->title = title;
    }

    std::string_view text_;
    OpmlDocument* document_;
    std::vector<Open> open_;
    bool sawRoot_ = false;
    size_t lineCounted_ = 0;
    int line_ = 1;
};

}  // namespace

bool ReadOpml(std::string_view bytes, OpmlDocument* document, std::string* error) {
    *document = OpmlDocument();
    // The converted text is held here because the scanner only views it. The strings in `document`
    // are copies and outlive it.
    const std::string text = AsUtf8(bytes);
    Scanner scanner(text, document);
    return scanner.Run(error);
}

std::string EscapeXmlAttribute(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Each `continue` in the switch goes on with this loop, so only characters that need no escape
    // reach the checks below it.
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
            case '&':
                out += "&amp;";
                continue;
            case '<':
                out += "&lt;";
                continue;
            case '>':
                out += "&gt;";
                continue;
            case '"':
                out += "&quot;";
                continue;
            case '\'':
                out += "&apos;";
                continue;
            // Tab, line feed and carriage return go out as references because an XML parser turns
            // literal ones in an attribute value into spaces.
            case '\t':
                out += "&#9;";
                continue;
            case '\n':
                out += "&#10;";
                continue;
            case '\r':
                out += "&#13;";
                continue;
            default:
                break;
        }
        if (u < 0x20)
            continue;  // no XML 1.0 document can hold it, not even as a reference
        // U+FFFE and U+FFFF are no characters of XML either.
        if (u == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(text[i + 2]) == 0xBE ||
             static_cast<unsigned char>(text[i + 2]) == 0xBF)) {
            // With the loop's own step this passes all three bytes of the character, so no stray
            // continuation byte is written.
            i += 2;
            continue;
        }
        out.push_back(c);
    }
    return out;
}

std::string WriteOpml(const std::vector<OpmlFeed>& feeds, std::string_view title,
                      std::string_view dateCreated) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<opml version=\"2.0\">\n"
        "  <head>\n";
    out += "    <title>" + EscapeXmlAttribute(title) + "</title>\n";
    if (!dateCreated.empty())
        out += "    <dateCreated>" + EscapeXmlAttribute(dateCreated) + "</dateCreated>\n";
    out += "  </head>\n  <body>\n";
    for (const OpmlFeed& feed : feeds) {
        // The name goes into both attributes, for readers that look at only one of them.
        // `feed.folder` is not written, so reading the list back gives every feed an empty folder.
        const std::string name = EscapeXmlAttribute(feed.title);
        out += "    <outline text=\"" + name + "\" title=\"" + name + "\" type=\"rss\" xmlUrl=\"" +
               EscapeXmlAttribute(feed.url) + "\"/>\n";
    }
    out += "  </body>\n</opml>\n";
    return out;
}

OpmlFileStatus ReadOpmlFile(const std::string& path, OpmlDocument* document, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = std::strerror(errno);
        return OpmlFileStatus::kUnreadable;
    }
    std::string bytes;
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.append(buffer, static_cast<size_t>(in.gcount()));
        if (bytes.size() > kMaxOpmlBytes)
            return OpmlFileStatus::kTooLarge;
    }
    if (in.bad()) {
        *error = std::strerror(errno);
        return OpmlFileStatus::kUnreadable;
    }
    return ReadOpml(bytes, document, error) ? OpmlFileStatus::kRead : OpmlFileStatus::kNotOpml;
}

}  // namespace feed
