// OPML subscription lists, read and written: how feed readers hand their subscriptions to one
// another. Reading takes OPML 1.0 and 2.0: every outline with an "xmlUrl" is a feed (named by
// its "title", else its "text"), outlines without one are folders whose outlines they hold,
// nested to any depth. Writing gives OPML 2.0 with one flat outline per feed.
//
// Unlike the feed reader (feed_document.h), this is a strict little XML scanner: outlines nest,
// and a nesting that the tolerant reading would cut short must come out right. It still takes
// what it can from a damaged file: an outline it cannot use is reported with the reason and
// the rest is read; entities are not defined by the file (a DOCTYPE is skipped, never
// expanded). Attribute values come out in UTF-8, from the encoding the declaration names
// (UTF-8 when it names none).
//
// Pure functions over bytes, and ReadOpmlFile, which reads a file first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace feed {

struct OpmlFeed {
    std::string url;     // "xmlUrl", trimmed; UTF-8
    std::string title;   // "title", else "text", blanks collapsed; may be empty; UTF-8
    std::string folder;  // the folders it stands in, "Outer / Inner"; empty at the top
};

// An outline that could not be taken, and why.
struct OpmlProblem {
    int line = 0;         // where its tag starts, from 1
    std::string outline;  // its title or text, or its tag as written (shortened)
    std::string reason;
};

struct OpmlDocument {
    std::string title;  // of the head, when there is one
    std::vector<OpmlFeed> feeds;
    std::vector<OpmlProblem> problems;
};

// Reads an OPML document. False, with `*error` set, when the bytes are no OPML at all (no
// "opml" root element); otherwise true, with every feed found and every outline that could not
// be taken (a feed outline with an empty xmlUrl, a tag the file breaks off in, an end tag that
// closes no outline).
bool ReadOpml(std::string_view bytes, OpmlDocument* document, std::string* error);

// An OPML file is a list of addresses: anything larger is not one.
inline constexpr size_t kMaxOpmlBytes = size_t{16} << 20;

// clang-format off
enum class [[nodiscard]] OpmlFileStatus {
    // clang-format on
    kRead,        // *document holds what ReadOpml found
    kUnreadable,  // *error: the system's reason
    kTooLarge,    // larger than kMaxOpmlBytes (read no further)
    kNotOpml,     // *error: ReadOpml's reason
};

// Reads the OPML file at `path` (a host path) as ReadOpml does; each caller words the outcome
// for its own user.
[[nodiscard]] OpmlFileStatus ReadOpmlFile(const std::string& path, OpmlDocument* document,
                                          std::string* error);

// An OPML 2.0 document of `feeds` (UTF-8), each outline with text, title, type "rss" and
// xmlUrl; every value escaped so that any XML parser reads back exactly what was given
// (characters XML cannot hold at all are left out). `dateCreated` is an RFC 822 date, or empty.
std::string WriteOpml(const std::vector<OpmlFeed>& feeds, std::string_view title,
                      std::string_view dateCreated);

// Text escaped for an XML attribute value in double quotes.
std::string EscapeXmlAttribute(std::string_view text);

}  // namespace feed
