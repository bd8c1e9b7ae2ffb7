#include "plugins/feed/feed_document.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>

#include "shared/message/ascii.h"
#include "shared/message/html_text.h"

namespace feed {

namespace {

constexpr std::string_view kCdataName = "![CDATA[";
constexpr std::string_view kCdataOpen = "<![CDATA[";
constexpr std::string_view kCdataClose = "]]>";
// Replaces the text before a CDATA section inside element text; as long as the two markers.
constexpr std::string_view kBoldOpen = "<b>";
constexpr std::string_view kBoldCloseBreak = "</b><br> ";
static_assert(kBoldOpen.size() + kBoldCloseBreak.size() == kCdataOpen.size() + kCdataClose.size(),
              "the spliced text keeps its length");

constexpr size_t kNotFound = std::string_view::npos;
// First window of a multi-byte search.
constexpr size_t kFirstWindow = 4096;
// A streaming document drops the bytes it has read from memory after this many.
constexpr size_t kTrimEvery = size_t{1} << 20;

bool IsBelowBang(char c) {
    return static_cast<unsigned char>(c) < '!';
}

bool IsBlankOrBelow(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

using message::LowerAscii;

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    }
    return true;
}

// Declarations and processing instructions: no closing tag, read on into a next sibling.
bool IsDeclarationName(std::string_view name) {
    return !name.empty() && (name[0] == '!' || name[0] == '?');
}

// One tag as read from the text.
struct Tag {
    bool found = false;     // false: the end of the text came before a complete tag
    std::string_view name;  // as written
    std::optional<std::string_view> attributes;
    size_t after = 0;  // position after the end marker
};

}  // namespace

bool FeedNode::HasClosingTag() const {
    return writtenName.data() != nullptr && !IsDeclarationName(writtenName);
}

const char* ParseStatusText(ParseStatus status) {
    switch (status) {
        case ParseStatus::kOk:
            return "ok";
        case ParseStatus::kTooDeep:
            return "elements nested too deep";
        case ParseStatus::kTooManyNodes:
            return "too many elements";
        case ParseStatus::kTooMuchWork:
            return "document too complex";
    }
    return "unknown";
}

// The reader of one document. Every search is charged to a budget, so that no document,
// however built, costs more than a fixed multiple of its size.
//
// Three ways: kWhole builds the whole tree (Parse); kCheck reads the whole document keeping
// nothing but the top-level nodes, converting no text, and measures the widest path of
// elements; kLazy reads one element's children or text at a time (ParseStreaming, after a
// kCheck reading that found the document within the limits: it has no budgets of its own).
// The position after an element is found before its children are read, so reading children
// later gives the very nodes that reading them at once gives.
class Parser {
  public:
    enum class Mode { kWhole, kCheck, kLazy };

    Parser(FeedDocument* document, const ParseLimits& limits, const ParseRules& rules,
           Mode mode = Mode::kWhole)
        : doc_(document->bytes_.view()),
          document_(document),
          limits_(limits),
          rules_(rules),
          mode_(mode),
          searchBudget_(mode == Mode::kLazy
                            ? kUnlimited
                            : limits.searchBytesBase + limits.searchBytesPerByte * doc_.size()),
          textBudget_(mode == Mode::kLazy
                          ? kUnlimited
                          : limits.textBytesBase + limits.textBytesPerByte * doc_.size()) {}

    ParseStatus Run(uint32_t codePage) {
        FeedNode* root = NewNode(nullptr, codePage);
        document_->root_ = root;
        if (root != nullptr)
            ParseElement(root, 0, 0);
        if (mode_ == Mode::kCheck && !stopped()) {
            size_t top = 0;
            for (const FeedNode* node = root; node != nullptr; node = node->nextSibling)
                ++top;
            if (top + widest_ > limits_.maxLiveNodes)
                Stop(ParseStatus::kTooManyNodes);
        }
        return status_;
    }

    // kLazy: reads what `node` left for later.
    void Read(FeedNode* node) {
        if (!node->pending)
            return;
        node->pending = false;
        if (node->lazy == FeedNode::Lazy::kChildren) {
            ParseChildren(node, node->lazyBegin, node->lazyEnd, node->lazyDepth);
        } else if (node->lazy == FeedNode::Lazy::kText) {
            node->text.emplace(TextOf(
                std::string_view(doc_).substr(node->lazyBegin, node->lazyEnd - node->lazyBegin)));
        }
        document_->NoteProgress(node->lazyEnd);
    }

  private:
    static constexpr uint64_t kUnlimited = std::numeric_limits<uint64_t>::max() / 2;

    bool stopped() const { return status_ != ParseStatus::kOk; }

    void Stop(ParseStatus status) {
        if (status_ == ParseStatus::kOk)
            status_ = status;
    }

    bool ChargeSearch(uint64_t bytes) {
        if (bytes > searchBudget_) {
            searchBudget_ = 0;
            Stop(ParseStatus::kTooMuchWork);
            return false;
        }
        searchBudget_ -= bytes;
        return true;
    }

    bool ChargeText(uint64_t bytes) {
        if (bytes > textBudget_) {
            textBudget_ = 0;
            Stop(ParseStatus::kTooMuchWork);
            return false;
        }
        textBudget_ -= bytes;
        return true;
    }

    FeedNode* NewNode(FeedNode* parent, uint32_t codePage) {
        // A streaming document is bounded by its widest path instead (Run, ParseChildren).
        if (mode_ == Mode::kWhole && document_->nodes_.size() >= limits_.maxNodes) {
            Stop(ParseStatus::kTooManyNodes);
            return nullptr;
        }
        FeedNode* node = document_->Allocate();
        node->parent = parent;
        node->codePage = codePage;
        if (mode_ == Mode::kLazy)
            node->lazyOwner = document_;
        return node;
    }

    // Position of `needle` at or after `from`, or kNotFound; charged by the bytes passed over.
    size_t Search(std::string_view needle, size_t from) {
        if (from >= doc_.size())
            return kNotFound;
        size_t found;
        if (needle.size() == 1)
            found = FindByte(needle[0], from);
        else
            found = FindInWindows(needle, from);
        const size_t end = found == kNotFound ? doc_.size() : found;
        if (!ChargeSearch(end - from + needle.size()))
            return kNotFound;
        return found;
    }

    // memchr a megabyte at a time: what a long search (the closing ">" that never comes)
    // brings into memory of a streaming document is dropped as it goes.
    size_t FindByte(char c, size_t from) const {
        for (size_t pos = from; pos < doc_.size();) {
            const size_t length = std::min(kTrimEvery, doc_.size() - pos);
            const void* hit = std::memchr(doc_.data() + pos, c, length);
            if (hit != nullptr)
                return static_cast<size_t>(static_cast<const char*>(hit) - doc_.data());
            pos += length;
            if (pos < doc_.size())
                document_->bytes_.Trim();
        }
        return kNotFound;
    }

    // memmem over windows that double in size up to a megabyte: glibc's memmem is linear in
    // haystack plus needle, and each call looks at no more than about twice the bytes up to
    // the match (so a near match never pays for the rest of a long document, also where
    // memmem is checked range by range). A streaming document drops what a long search (the
    // closing tag of the whole channel) brought into memory after each megabyte.
    size_t FindInWindows(std::string_view needle, size_t from) const {
        size_t window = std::max<size_t>(kFirstWindow, 2 * needle.size());
        const size_t largest = std::max<size_t>(kTrimEvery, 2 * needle.size());
        size_t pos = from;
        size_t sinceTrim = 0;
        while (doc_.size() - pos >= needle.size()) {
            const size_t length = std::min(window, doc_.size() - pos);
            const void* hit = memmem(doc_.data() + pos, length, needle.data(), needle.size());
            if (hit != nullptr)
                return static_cast<size_t>(static_cast<const char*>(hit) - doc_.data());
            if (length == doc_.size() - pos)
                break;
            pos += length - (needle.size() - 1);  // a match may straddle the window end
            sinceTrim += length;
            if (sinceTrim >= kTrimEvery) {
                document_->bytes_.Trim();
                sinceTrim = 0;
            }
            window = std::min(window * 2, largest);
        }
        return kNotFound;
    }

    // Whether a tag name that runs up to `pos` ends there.
    bool EndsName(size_t pos) const {
        return pos >= doc_.size() || doc_[pos] == '>' || IsBlankOrBelow(doc_[pos]);
    }

    size_t SkipBelowBang(size_t pos, size_t end) const {
        while (pos < end && IsBelowBang(doc_[pos]))
            ++pos;
        return pos;
    }

    // Reads the next tag at or after `pos`.
    Tag ReadTag(size_t pos) {
        Tag tag;
        tag.after = doc_.size();
        const size_t open = Search("<", pos);
        if (open == kNotFound)
            return tag;
        const bool bracketed = doc_.compare(open, 3, "<![") == 0;
        const std::string_view endMarker = bracketed ? "]>" : ">";
        const size_t close = Search(endMarker, open + 1);
        if (close == kNotFound)
            return tag;
        tag.found = true;
        tag.after = close + endMarker.size();
        const std::string_view inner = std::string_view(doc_).substr(open + 1, close - open - 1);

        size_t nameEnd = kNotFound;  // end of the name; the attribute text starts after it
        size_t restStart = kNotFound;
        if (bracketed) {
            // "<![CDATA[" and the like: the name runs through the first "[" after the inner
            // text's third byte, so a CDATA section's content is its attribute text.
            const size_t bracket = inner.size() > 3 ? inner.find('[', 3) : kNotFound;
            if (bracket != kNotFound) {
                nameEnd = bracket + 1;
                restStart = bracket + 1;
            }
        } else {
            const size_t blank = inner.find_first_of(" \t\r\n");
            if (blank != kNotFound) {
                nameEnd = blank;
                restStart = blank;
            }
        }
        if (nameEnd == kNotFound) {
            tag.name = inner;
            return tag;
        }
        tag.name = inner.substr(0, nameEnd);
        std::string_view rest = inner.substr(restStart);
        while (!rest.empty() && IsBlankOrBelow(rest.front()))
            rest.remove_prefix(1);
        while (!rest.empty() && (IsBlankOrBelow(rest.back()) || rest.back() == '?'))
            rest.remove_suffix(1);
        tag.attributes = rest;
        return tag;
    }

    // First "</" + writtenName at or after `from` that the name ends at: followed by ">", a
    // blank or the end of the text, so that "</feed" never ends a feed inside
    // "</feedburner:origLink>" nor "</item" an item inside "</itemCount>". Answers for the
    // same name are remembered: the first occurrence at or after `from` is also the first at
    // or after any position between `from` and it, which keeps elements without closing tag
    // ("<link .../>", one per item) from searching the rest of the document again and again.
    size_t FindClosingTag(std::string_view writtenName, size_t from) {
        if (!ChargeSearch(writtenName.size()))  // hashing the name
            return kNotFound;
        auto it = closingTags_.find(writtenName);
        if (it != closingTags_.end()) {
            const auto [searchedFrom, foundAt] = it->second;
            if (from >= searchedFrom && (foundAt == kNotFound || from <= foundAt))
                return foundAt;
        }
        needle_.assign("</");
        needle_.append(writtenName);
        size_t found = Search(needle_, from);
        while (found != kNotFound && !EndsName(found + needle_.size()))
            found = Search(needle_, found + 1);
        if (stopped())
            return kNotFound;
        closingTags_[writtenName] = {from, found};
        return found;
    }

    // Reads one element into `node`, starting at `pos`; returns the position after it.
    size_t ParseElement(FeedNode* node, size_t pos, int depth) {
        widest_ = 0;
        // Declarations chain to a next sibling that reads on; handled as a loop, not recursion.
        for (;;) {
            const Tag tag = ReadTag(pos);
            if (stopped())
                return doc_.size();
            if (!tag.found)
                return tag.after;
            if (tag.name.substr(0, kCdataName.size()) == kCdataName) {
                // The node stays empty; its content replaces the parent's text.
                std::string_view content = tag.attributes.value_or(std::string_view());
                if (!content.empty() && content.back() == ']')
                    content.remove_suffix(1);
                if (node->parent != nullptr) {
                    if (!ChargeText(content.size()))
                        return doc_.size();
                    if (mode_ != Mode::kCheck)
                        node->parent->text.emplace(content);
                }
                return tag.after;
            }
            node->name.assign(tag.name);
            node->writtenName = tag.name;
            node->attributes = tag.attributes;
            if (IsDeclarationName(tag.name)) {
                FeedNode* sibling = NewNode(node->parent, node->codePage);
                if (sibling == nullptr)
                    return doc_.size();
                node->nextSibling = sibling;
                node = sibling;
                pos = tag.after;
                continue;
            }
            return ParseOrdinary(node, tag, depth);
        }
    }

    size_t ParseOrdinary(FeedNode* node, const Tag& tag, int depth) {
        for (char& c : node->name)
            c = LowerAscii(c);
        if (rules_.emptyElementTags) {
            const bool nameClosed = !node->name.empty() && node->name.back() == '/';
            if (nameClosed) {
                node->name.pop_back();
                node->writtenName.remove_suffix(1);
            }
            if (nameClosed ||
                (tag.attributes && !tag.attributes->empty() && tag.attributes->back() == '/'))
                return tag.after;  // "<name .../>": an empty element
        }
        const size_t closing = FindClosingTag(tag.name, tag.after);
        if (stopped())
            return doc_.size();
        if (closing == kNotFound)
            return tag.after;  // no closing tag: an empty element
        node->content = std::string_view(doc_).substr(tag.after, closing - tag.after);

        const size_t contentStart = SkipBelowBang(tag.after, closing);
        const size_t closeEnd = Search(">", closing);
        if (stopped())
            return doc_.size();
        const size_t next =
            closeEnd == kNotFound ? doc_.size() : SkipBelowBang(closeEnd + 1, doc_.size());

        if (contentStart < closing && doc_[contentStart] == '<') {
            if (depth >= limits_.maxDepth) {
                Stop(ParseStatus::kTooDeep);
                return doc_.size();
            }
            if (mode_ == Mode::kLazy) {
                Defer(node, FeedNode::Lazy::kChildren, contentStart, closing, depth);
                return next;
            }
            ParseChildren(node, contentStart, closing, depth);
            return stopped() ? doc_.size() : next;
        }

        const std::string_view content =
            std::string_view(doc_).substr(contentStart, closing - contentStart);
        if (!ChargeText(content.size()))
            return doc_.size();
        if (mode_ == Mode::kLazy)
            Defer(node, FeedNode::Lazy::kText, contentStart, closing, depth);
        else if (mode_ == Mode::kWhole)
            node->text.emplace(TextOf(content));
        return next;
    }

    static void Defer(FeedNode* node, FeedNode::Lazy lazy, size_t begin, size_t end, int depth) {
        node->lazy = lazy;
        node->pending = true;
        node->lazyBegin = begin;
        node->lazyEnd = end;
        node->lazyDepth = depth;
    }

    // The children of `node` between `pos` and `closing`. kCheck keeps none of them and leaves
    // in widest_ the nodes of the widest path below `node` (its children included).
    void ParseChildren(FeedNode* node, size_t pos, size_t closing, int depth) {
        FeedNode* last = nullptr;
        size_t width = 0;
        size_t widestBelow = 0;
        while (pos < closing) {
            FeedNode* child = NewNode(node, node->codePage);
            if (child == nullptr)
                return;
            pos = ParseElement(child, pos, depth + 1);
            if (stopped())
                return;
            pos = SkipBelowBang(pos, doc_.size());
            if (mode_ == Mode::kCheck) {
                for (const FeedNode* n = child; n != nullptr; n = n->nextSibling)
                    ++width;
                widestBelow = std::max(widestBelow, widest_);
                document_->Free(child);
                if (width + widestBelow > limits_.maxLiveNodes) {
                    Stop(ParseStatus::kTooManyNodes);
                    return;
                }
                document_->NoteProgress(pos);
                continue;
            }
            if (mode_ == Mode::kLazy)
                document_->NoteProgress(pos);  // a channel's items are read at one go
            if (last == nullptr)
                node->firstChild = child;
            else
                last->nextSibling = child;
            // Declarations read into the child hang their followers on it as siblings.
            last = child;
            while (last->nextSibling != nullptr)
                last = last->nextSibling;
        }
        widest_ = width + widestBelow;
    }

    // Element text: a CDATA section inside it is spliced in; otherwise HTML becomes plain text.
    static std::string TextOf(std::string_view content) {
        const size_t open = content.find(kCdataOpen);
        if (open != kNotFound) {
            const size_t close = content.find(kCdataClose, open + kCdataOpen.size());
            if (close != kNotFound) {
                std::string text;
                text.reserve(content.size());
                text.append(kBoldOpen);
                text.append(content.substr(0, open));
                text.append(kBoldCloseBreak);
                text.append(
                    content.substr(open + kCdataOpen.size(), close - open - kCdataOpen.size()));
                text.append(content.substr(close + kCdataClose.size()));
                return text;
            }
        }
        return PlainText(content);
    }

    const std::string_view doc_;
    FeedDocument* document_;
    ParseLimits limits_;
    ParseRules rules_;
    Mode mode_;
    size_t widest_ = 0;  // kCheck: of the element just read
    uint64_t searchBudget_;
    uint64_t textBudget_;
    ParseStatus status_ = ParseStatus::kOk;
    std::unordered_map<std::string_view, std::pair<size_t, size_t>> closingTags_;
    std::string needle_;
};

DocumentBytes::DocumentBytes(std::string text) : text_(std::move(text)) {
    data_ = text_.data();
    size_ = text_.size();
}

DocumentBytes::DocumentBytes(const char* data, size_t size, std::function<void()> release,
                             std::function<void()> trim)
    : data_(data), size_(size), release_(std::move(release)), trim_(std::move(trim)) {}

DocumentBytes::DocumentBytes(DocumentBytes&& other) noexcept {
    *this = std::move(other);
}

DocumentBytes& DocumentBytes::operator=(DocumentBytes&& other) noexcept {
    if (this == &other)
        return *this;
    if (release_)
        release_();
    const bool own = other.data_ == other.text_.data();
    text_ = std::move(other.text_);
    data_ = own ? text_.data() : other.data_;
    size_ = other.size_;
    release_ = std::move(other.release_);
    trim_ = std::move(other.trim_);
    other.text_.clear();
    other.data_ = "";
    other.size_ = 0;
    other.release_ = nullptr;
    other.trim_ = nullptr;
    return *this;
}

DocumentBytes::~DocumentBytes() {
    if (release_)
        release_();
}

void DocumentBytes::Trim() const {
    if (trim_)
        trim_();
}

FeedDocument::FeedDocument() = default;
FeedDocument::~FeedDocument() = default;

FeedNode* FeedDocument::Allocate() {
    if (!free_.empty()) {
        FeedNode* node = free_.back();
        free_.pop_back();
        return node;
    }
    return &nodes_.emplace_back();
}

void FeedDocument::Free(FeedNode* node) {
    std::vector<FeedNode*> stack;
    if (node != nullptr)
        stack.push_back(node);
    while (!stack.empty()) {
        FeedNode* n = stack.back();
        stack.pop_back();
        if (n->nextSibling != nullptr)
            stack.push_back(n->nextSibling);
        if (n->firstChild != nullptr)
            stack.push_back(n->firstChild);
        *n = FeedNode();
        free_.push_back(n);
    }
}

void FeedDocument::NoteProgress(size_t pos) {
    const size_t moved = pos > trimmedAt_ ? pos - trimmedAt_ : trimmedAt_ - pos;
    if (moved < kTrimEvery)
        return;
    bytes_.Trim();
    trimmedAt_ = pos;
}

void FeedDocument::Ready(const FeedNode* node) {
    if (node != nullptr && node->pending && lazy_ != nullptr)
        lazy_->Read(const_cast<FeedNode*>(node));
}

void FeedDocument::Collapse(const FeedNode* node) {
    FeedNode* n = const_cast<FeedNode*>(node);
    if (n == nullptr || n->lazyOwner != this || n->pending || n->lazy == FeedNode::Lazy::kNone)
        return;
    Free(n->firstChild);
    n->firstChild = nullptr;
    n->text.reset();
    n->pending = true;
    n->expandedByFind = false;
}

DocumentBytes FeedDocument::TakeBytes() {
    lazy_.reset();
    root_ = nullptr;
    nodes_.clear();
    free_.clear();
    return std::move(bytes_);
}

std::unique_ptr<FeedDocument> FeedDocument::Parse(std::string bytes, uint32_t codePage,
                                                  ParseStatus* status, const ParseLimits& limits,
                                                  const ParseRules& rules) {
    std::unique_ptr<FeedDocument> document(new FeedDocument());
    document->bytes_ = DocumentBytes(std::move(bytes));
    Parser parser(document.get(), limits, rules);
    const ParseStatus result = parser.Run(codePage);
    if (status != nullptr)
        *status = result;
    return document;
}

std::unique_ptr<FeedDocument> FeedDocument::ParseStreaming(DocumentBytes bytes, uint32_t codePage,
                                                           ParseStatus* status,
                                                           const ParseLimits& limits,
                                                           const ParseRules& rules) {
    std::unique_ptr<FeedDocument> document(new FeedDocument());
    document->bytes_ = std::move(bytes);
    ParseStatus result;
    {
        Parser check(document.get(), limits, rules, Parser::Mode::kCheck);
        result = check.Run(codePage);
    }
    document->Free(document->root_);
    document->root_ = nullptr;
    document->bytes_.Trim();
    if (result == ParseStatus::kOk) {
        document->lazy_ =
            std::make_unique<Parser>(document.get(), limits, rules, Parser::Mode::kLazy);
        result = document->lazy_->Run(codePage);
    }
    if (status != nullptr)
        *status = result;
    return document;
}

const FeedNode* FirstChild(const FeedNode* node) {
    if (node == nullptr)
        return nullptr;
    if (node->pending)
        node->lazyOwner->Ready(node);
    return node->firstChild;
}

const std::string* TextOf(const FeedNode* node) {
    if (node == nullptr)
        return nullptr;
    if (node->pending)
        node->lazyOwner->Ready(node);
    return node->text ? &*node->text : nullptr;
}

std::string PlainText(std::string_view html) {
    // The conversion trims blanks at both ends and then only acts on these bytes (and on
    // doubled blanks); text without them comes out trimmed and otherwise unchanged.
    std::string_view text = html;
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '<' || c == '&' || c == '\n' || c == '\r' || c == '\t' ||
            (c == ' ' && i + 1 < text.size() && text[i + 1] == ' '))
            return message::HtmlToText(html);
    }
    return std::string(text);
}

const FeedNode* Find(const FeedNode* start, std::string_view name) {
    if (start == nullptr)
        return nullptr;
    // Pre-order walk over first-child / next-sibling links, bounded by the sibling chain of
    // `start`: the nodes of that chain share `start`'s parent, and every node below them has
    // a parent inside the walked subtrees.
    const FeedNode* const top = start->parent;
    const FeedNode* node = start;
    for (;;) {
        if (EqualsIgnoringCase(node->name, name)) {
            // What was read on the way to the match stays.
            for (const FeedNode* up = node->parent; up != top; up = up->parent)
                const_cast<FeedNode*>(up)->expandedByFind = false;
            return node;
        }
        if (node->pending && node->lazy == FeedNode::Lazy::kChildren) {
            node->lazyOwner->Ready(node);
            const_cast<FeedNode*>(node)->expandedByFind = true;
        }
        if (node->firstChild != nullptr) {
            node = node->firstChild;
            continue;
        }
        for (;;) {
            // The subtree of `node` has been searched: what this search read of it goes.
            if (node->expandedByFind)
                node->lazyOwner->Collapse(node);
            if (node->nextSibling != nullptr) {
                node = node->nextSibling;
                break;
            }
            if (node->parent == top)
                return nullptr;
            node = node->parent;
        }
    }
}

std::string DocumentCharset(const FeedDocument& document) {
    const FeedNode* root = document.root();
    if (root == nullptr || !root->attributes)
        return kDefaultCharset;
    const std::string lowered = LowerAscii(*root->attributes);
    constexpr std::string_view kKeyword = "encoding";
    size_t pos = lowered.find(kKeyword);
    if (pos == kNotFound)
        return kDefaultCharset;
    pos += kKeyword.size();
    constexpr std::string_view kSkipped = "\t\n\r \"'=";
    while (pos < lowered.size() && kSkipped.find(lowered[pos]) != kNotFound)
        ++pos;
    std::string_view name = std::string_view(lowered).substr(pos);
    // The name ends at the first quote, blank, tab, CR or LF, whichever comes first.
    const size_t end = name.find_first_of("\"' \t\r\n");
    if (end != kNotFound)
        name = name.substr(0, end);
    if (name.size() > kMaxCharsetLength)
        name = name.substr(0, kMaxCharsetLength);
    return std::string(name);
}

}  // namespace feed
