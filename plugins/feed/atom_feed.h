// Reading Atom 1.0 documents from the tolerant reader's tree (feed_document.h): which elements
// are Atom's (the reader keeps names as written, "atom:entry" included, and resolves no
// namespaces), text constructs and content as plain text and as HTML, xml:base, and dates.
//
// A document is Atom when its root element is "feed": unprefixed (with the Atom namespace as
// default, or with no namespace at all: tolerated), or with a prefix that the element binds to
// the Atom namespace ("<atom:feed xmlns:atom=...>"). Every other document is left to the RSS
// reading, so RSS feeds that carry Atom elements ("atom:link rel=self") read exactly as they
// always have.
//
// Pure functions over a parsed document; nothing here owns a node.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/feed/feed_document.h"
#include "plugins/feed/feed_markup.h"
#include "shared/message/dates.h"

namespace feed {

inline constexpr char kAtomNamespace[] = "http://www.w3.org/2005/Atom";

// Reads a downloaded feed: as FeedDocument::Parse, and a document that turns out to be Atom
// once more with empty-element tags recognised (ParseRules), which Atom uses everywhere
// ("<link href=.../>", "<category term=.../>", "<title/>"). RSS trees are never affected.
std::unique_ptr<FeedDocument> ParseFeed(std::string bytes, uint32_t codePage, ParseStatus* status,
                                        const ParseLimits& limits = ParseLimits());
// The same as a streaming document (FeedDocument::ParseStreaming), which the transport reads.
std::unique_ptr<FeedDocument> ParseFeedStreaming(DocumentBytes bytes, uint32_t codePage,
                                                 ParseStatus* status,
                                                 const ParseLimits& limits = ParseLimits());

// The element names that stand for Atom elements in one document.
class AtomNames {
  public:
    // The feed element of an Atom document, with `names` set for it; null when the document is
    // not Atom (`names` then matches nothing).
    static const FeedNode* FindFeed(const FeedDocument& document, AtomNames* names);

    // Whether `node` is the Atom element `local` ("entry").
    bool Is(const FeedNode* node, std::string_view local) const;
    // The first child of `parent` that is the Atom element `local`; null when none.
    const FeedNode* Child(const FeedNode* parent, std::string_view local) const;
    // The next sibling after `node` that is the Atom element `local`; null when none.
    const FeedNode* Next(const FeedNode* node, std::string_view local) const;

  private:
    bool unprefixed_ = false;            // unprefixed names are Atom's
    std::vector<std::string> prefixes_;  // lower case, with the colon: "atom:"
};

// An Atom text construct (title, subtitle, summary, rights) or content element, read by its
// "type": "text" (the default, also for other media types), "html" / "text/html" (escaped
// markup), "xhtml" / "application/xhtml+xml" (markup inline).
struct AtomText {
    std::string plain;  // as plain text: markup removed, references decoded, trimmed
    std::string html;   // as HTML: text escaped, relative href and src resolved against base
    bool empty() const { return plain.empty() && html.empty(); }
};
AtomText ReadAtomText(const FeedNode* node, ReferenceBytes references, std::string_view base);

// Character data of a simple element (id, name, email, updated) decoded and trimmed; empty for
// a null node.
std::string AtomValue(const FeedNode* node, ReferenceBytes references);

// The base URL that applies inside `node`: `documentUrl` with every xml:base from the root
// down to `node` itself resolved in turn.
std::string AtomBase(const FeedNode* node, std::string_view documentUrl, ReferenceBytes references);

// An RFC 3339 date-time ("2003-12-13T18:30:02.25+01:00") as UTC, read like "dc:date"
// (ParseW3cDate) once fractional seconds are dropped.
message::DateTime ParseAtomDate(std::string_view text);

// Runs of blanks, tabs and line breaks as one blank (titles as subjects and names).
std::string CollapseBlanks(std::string_view text);

}  // namespace feed
