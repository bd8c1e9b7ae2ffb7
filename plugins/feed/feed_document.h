// The feed transport's own tolerant reader of RSS documents: turns 8-bit text into a tree of
// FeedNode elements that the item walk (feed_articles.h) searches by element name.
//
// This is deliberately not an XML parser. It knows start tags, closing tags found by a plain
// forward search for "</" plus the name as written (where the name ends: "</feed" is not
// found in "</feedburner:origLink>"), CDATA sections, declarations and
// processing instructions. It does not check well-formedness, does not resolve namespaces
// ("dc:creator" is just a name) and keeps attributes as one unparsed text. Its quirks are part
// of what feeds have always been read as, and are kept:
//   - an element that nests its own name ends at the inner element's closing tag;
//   - an element whose closing tag is missing ("<br/>", "<link href=.../>") is empty and
//     parsing continues after its start tag;
//   - a CDATA section that is an element's whole content replaces that element's text, and a
//     CDATA section inside text is spliced in as "<b>" + text before + "</b><br> " + content;
//   - declarations ("<?xml ...?>", "<!DOCTYPE ...>", comments) become the next sibling of the
//     node they were read into, so a document that starts with "<?xml ...?>" has the
//     declaration as its root and the real root element as the root's next sibling.
//
// Hostile input is bounded: the nesting depth, the number of nodes, the bytes searched and the
// bytes of text stored are limited (ParseLimits). A document that runs into a limit is not
// half-read: Parse reports the limit and the caller discards the tree.
//
// Two ways to read: Parse builds the whole tree at once; ParseStreaming first reads the whole
// document once without keeping anything (so that the limits are checked as Parse checks them)
// and then keeps only what is looked at: an element's children are read when they are first
// asked for (FirstChild, Find, Ready) and may be dropped again (Collapse), and its text is
// converted when first asked for. Both give the same tree wherever it is looked at; a
// streaming document of any size needs memory for its widest path of elements only.
//
// Pure functions over bytes; no I/O. Not thread-safe per document; distinct documents are
// independent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace feed {

class FeedDocument;

// One element, declaration or (emptied) CDATA section of a parsed document.
struct FeedNode {
    // Tag name: lower-cased for ordinary elements; as written for declarations and processing
    // instructions (beginning with "!" or "?"). Empty for a CDATA node and for a node whose
    // tag was never found (the end of the text came first).
    std::string name;
    // The name as written in the start tag; the closing tag is "</" followed by it.
    std::string_view writtenName;
    // Everything in the start tag after the name, with leading bytes up to blank and trailing
    // bytes up to blank or "?" removed; undecoded. None when the tag is all name.
    std::optional<std::string_view> attributes;
    // The text content: HTML converted to plain text, or the CDATA-spliced text (see above).
    // None for empty elements and for elements that hold child elements (unless a CDATA child
    // replaced it).
    std::optional<std::string> text;
    // The bytes between the start tag and the closing tag as they stand in the document
    // (markup, entities and CDATA sections undecoded); empty for an element without closing
    // tag. Formats that need the markup itself (Atom's xhtml, its text constructs) read this.
    std::string_view content;

    FeedNode* parent = nullptr;       // not owned
    FeedNode* firstChild = nullptr;   // owned by the document
    FeedNode* nextSibling = nullptr;  // owned by the document
    uint32_t codePage = 0;            // copied from the node that created this one

    // Streaming documents: what has not been read yet. Use FirstChild, Ready or Find rather
    // than these.
    enum class Lazy : uint8_t { kNone, kChildren, kText };
    FeedDocument* lazyOwner = nullptr;  // null in Parse's trees
    Lazy lazy = Lazy::kNone;            // what lazyBegin..lazyEnd hold
    bool pending = false;               // not read yet (or dropped again)
    bool expandedByFind = false;        // read by a Find that drops it again
    int lazyDepth = 0;
    size_t lazyBegin = 0;
    size_t lazyEnd = 0;

    // Whether the node has a closing tag (names beginning with "!" or "?" have none).
    bool HasClosingTag() const;
    // The text, or an empty view when there is none.
    std::string_view TextOrEmpty() const { return text ? std::string_view(*text) : ""; }
};

// Limits that keep hostile documents bounded in time and memory. The defaults are far above
// anything a real feed needs (real feeds nest about five levels and have tens of thousands of
// nodes at most).
struct ParseLimits {
    // Deepest nesting of elements that hold child elements (the parse recurses per level).
    int maxDepth = 256;
    // Most nodes in one document.
    size_t maxNodes = 500000;
    // Bytes the tag and closing-tag searches may examine: base + perByte * document size.
    uint64_t searchBytesBase = uint64_t{64} << 20;
    uint64_t searchBytesPerByte = 16;
    // Bytes of text the nodes may hold together: base + perByte * document size.
    uint64_t textBytesBase = uint64_t{1} << 20;
    uint64_t textBytesPerByte = 2;
    // ParseStreaming: most nodes kept at once, counted along the widest path (every child of
    // each element from the root down to any element), in place of maxNodes: a channel of two
    // million items is read, at about 200 bytes per item kept.
    size_t maxLiveNodes = 2000000;
};

// Rules beyond the tolerant reading that a format may ask for.
struct ParseRules {
    // A start tag that ends with "/" ("<title/>", "<link href=\"x\" />") is an empty
    // element, whatever closing tags follow later. Off for RSS, whose trees keep the quirk
    // above; on for Atom (ParseFeed), where a self-closed element must not run on to the next
    // entry's closing tag.
    bool emptyElementTags = false;
};

// clang-format off
enum class [[nodiscard]] ParseStatus {
    // clang-format on
    kOk = 0,
    kTooDeep,       // elements nested deeper than maxDepth
    kTooManyNodes,  // more than maxNodes nodes
    kTooMuchWork,   // the search or text budget ran out
};

const char* ParseStatusText(ParseStatus status);

// The bytes of a document: a string of its own, or memory lent by an owner (a mapped file) that
// `release` gives back when the bytes end; `trim`, when given, drops what has been read from
// memory (the bytes stay readable: a mapped file reads them again). Move-only.
class DocumentBytes {
  public:
    DocumentBytes() = default;
    explicit DocumentBytes(std::string text);
    DocumentBytes(const char* data, size_t size, std::function<void()> release,
                  std::function<void()> trim);
    DocumentBytes(DocumentBytes&& other) noexcept;
    DocumentBytes& operator=(DocumentBytes&& other) noexcept;
    DocumentBytes(const DocumentBytes&) = delete;
    DocumentBytes& operator=(const DocumentBytes&) = delete;
    ~DocumentBytes();

    std::string_view view() const { return {data_, size_}; }
    void Trim() const;

  private:
    std::string text_;
    const char* data_ = "";
    size_t size_ = 0;
    std::function<void()> release_;
    std::function<void()> trim_;
};

class Parser;

// A parsed document: owns the document bytes, the nodes and their texts. Nodes and views stay
// valid for the life of the document object (in a streaming document, until an ancestor is
// collapsed). Not copyable.
class FeedDocument {
  public:
    // Parses `bytes` with a root node of `codePage`. Always returns a document; `status`
    // tells whether it was read to the end (kOk) or stopped at a limit, in which case the tree
    // holds only what was read before and is not meant to be used.
    static std::unique_ptr<FeedDocument> Parse(std::string bytes, uint32_t codePage,
                                               ParseStatus* status,
                                               const ParseLimits& limits = ParseLimits(),
                                               const ParseRules& rules = ParseRules());

    // Reads `bytes` once whole, checking the limits as Parse does (except maxNodes: see
    // maxLiveNodes), and answers a document that reads the rest when asked (see above).
    // `status` as for Parse; a document that did not read kOk has no tree to use.
    static std::unique_ptr<FeedDocument> ParseStreaming(DocumentBytes bytes, uint32_t codePage,
                                                        ParseStatus* status,
                                                        const ParseLimits& limits = ParseLimits(),
                                                        const ParseRules& rules = ParseRules());

    ~FeedDocument();
    FeedDocument(const FeedDocument&) = delete;
    FeedDocument& operator=(const FeedDocument&) = delete;

    const FeedNode* root() const { return root_; }
    // Nodes held: every node of a Parse tree; those read and not dropped of a streaming one.
    size_t nodeCount() const { return nodes_.size() - free_.size(); }
    std::string_view bytes() const { return bytes_.view(); }
    bool streaming() const { return lazy_ != nullptr; }
    // The bytes, taken for another reading; the document is empty afterwards.
    DocumentBytes TakeBytes();

    // Streaming documents: reads the children and the text of `node` when not done yet.
    void Ready(const FeedNode* node);
    // Drops what was read below `node` (its children, their texts), to be read again when
    // asked for; pointers into that subtree become invalid. Nothing for a Parse tree.
    void Collapse(const FeedNode* node);

  private:
    friend class Parser;
    FeedDocument();

    FeedNode* Allocate();
    void Free(FeedNode* node);  // with its children, and with its next siblings
    void NoteProgress(size_t pos);

    DocumentBytes bytes_;
    std::deque<FeedNode> nodes_;
    std::vector<FeedNode*> free_;
    FeedNode* root_ = nullptr;
    std::unique_ptr<Parser> lazy_;  // reads the rest of a streaming document
    size_t trimmedAt_ = 0;
};

// The first child of `node`, read first when it was not; null for null.
const FeedNode* FirstChild(const FeedNode* node);
// The node's text, read first when it was not; null when it has none.
const std::string* TextOf(const FeedNode* node);

// The first node whose name equals `name` (ASCII letter case ignored), in this order: `start`
// itself, then its first child with that child's whole subtree and following siblings, then
// the following siblings of `start` with their subtrees. Never looks above `start`'s parent.
// Null when `start` is null or nothing matches. Iterative: any depth or length is fine. In a
// streaming document it reads what it passes and drops again what held no match.
const FeedNode* Find(const FeedNode* start, std::string_view name);

// The charset name of a document, lower case, at most kMaxCharsetLength bytes: taken from the
// root's attribute text (the XML declaration when the document begins with one) after
// "encoding", skipping blanks, quotes and "="; "windows-1251" when the root has no attribute
// text or it names no encoding.
std::string DocumentCharset(const FeedDocument& document);

// message::HtmlToText, answered by trimming the blanks at both ends when the text holds nothing
// else that the conversion changes (no markup, entity, line break, tab or doubled blank): most
// titles, links, dates, names and many descriptions of a feed.
std::string PlainText(std::string_view html);

inline constexpr size_t kMaxCharsetLength = 255;
inline constexpr char kDefaultCharset[] = "windows-1251";

}  // namespace feed
