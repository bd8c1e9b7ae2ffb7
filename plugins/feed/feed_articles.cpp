#include "plugins/feed/feed_articles.h"

#include <cstring>
#include <optional>
#include <unordered_set>
#include <utility>

#include "shared/message/ascii.h"
#include "shared/message/codepages.h"
#include "shared/message/dates.h"

namespace feed {

namespace {

constexpr char kTitleSeparator[] = "\n------------------------------\n\n";
constexpr char kPartSeparator[] = "\n\n";
constexpr char kPageHead[] =
    "<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=";
constexpr char kPageBodyStart[] = "\">\n</head>\n\n<body>\n";
constexpr char kPageEnd[] = "\n</body>\n</html>\n";
constexpr char kCategoryTextStart[] = "\n\n\n";
constexpr char kCategoryTextEnd[] = "\n";
constexpr char kCategoryHtmlStart[] = "<br><br><h2><p><center><b>";
constexpr char kCategoryHtmlEnd[] = "</b></center></p></h2>";
// Digits of the compact date that begins an item's message-id.
constexpr size_t kCompactDateLength = 14;

// The end of an undated item's link that its identifier has always held.
std::string LinkTail(const std::string& link) {
    // Number of bytes dropped from the front. A link that fits gives 0 and is returned whole; one
    // 5 bytes too long loses its first 5, because the end of a link is the part that tells
    // articles of one site apart.
    const size_t cut = link.size() > kMaxItemIdLength ? link.size() - kMaxItemIdLength : 0;
    return link.substr(cut);
}

// ---- W3C date-time ---------------------------------------------------------------------

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// The decimal number of at most `width` digits at `pos`; 0 when there is none.
int NumberAt(std::string_view text, size_t pos, size_t width) {
    // Stops at the first character that is not a digit, so a short field such as "5-" gives 5, and
    // a position past the end gives 0. The callers here ask for at most four digits, so the value
    // cannot overflow.
    int value = 0;
    for (size_t i = pos; i < pos + width && i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            break;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

// Returns a short text unchanged. A longer one keeps its beginning and ends in "#" plus 16 hex
// digits of a hash over the whole text, so two long texts with the same beginning still get
// different identifiers unless their hashes collide. The result is then exactly
// kMaxUndatedIdLength bytes.
std::string FitUndatedId(std::string_view text) {
    if (text.size() <= kMaxUndatedIdLength)
        return std::string(text);
    // 64-bit FNV-1a: fixed, so the same text gives the same identifier on every run and build.
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : text) {
        // Plain char may be signed. Without the cast, bytes from 0x80 up would be sign-extended
        // into the high bits and the identifier would depend on the platform.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string tail = "#";
    // Highest four bits first: the shifts 60, 56 and so on down to 0 give 16 digits, with leading
    // zeros kept, so the tail has a fixed length.
    for (int shift = 60; shift >= 0; shift -= 4)
        tail.push_back(kHex[(hash >> shift) & 0xF]);
    return std::string(text.substr(0, kMaxUndatedIdLength - tail.size())) + tail;
}

message::DateTime ParseW3cDate(std::string_view raw) {
    std::string text = message::LowerAscii(raw);
    const size_t lead = text.find_first_not_of(' ');
    text.erase(0, lead == std::string::npos ? text.size() : lead);

    message::DateTime t;
    t.year = static_cast<uint16_t>(NumberAt(text, 0, 4));
    t.month = static_cast<uint16_t>(NumberAt(text, 5, 2));
    t.day = static_cast<uint16_t>(NumberAt(text, 8, 2));
    t.hour = static_cast<uint16_t>(NumberAt(text, 11, 2));
    t.minute = static_cast<uint16_t>(NumberAt(text, 14, 2));
    t.second = static_cast<uint16_t>(NumberAt(text, 17, 2));

    int sign = 0;  // minutes are multiplied by it to reach UTC
    if (text.size() > 19 && text[19] == '+')
        sign = -1;
    else if (text.size() > 19 && text[19] == '-')
        sign = 1;
    if (sign == 0)
        return t;
    const int zoneMinutes = NumberAt(text, 20, 2) * 60 + NumberAt(text, 23, 2);
    const bool calendar = t.month >= 1 && t.month <= 12 && t.day >= 1 &&
                          t.day <= DaysInMonth(t.year, t.month) && t.hour < 24 && t.minute < 60 &&
                          t.second < 60;
    if (!calendar)
        return t;
    const int64_t seconds = message::DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 +
                            t.minute * 60 + t.second + int64_t{sign} * zoneMinutes * 60;
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    int64_t year;
    int month, day;
    message::CivilFromDays(days, &year, &month, &day);
    if (year < 0 || year > 0xFFFF)
        return t;
    t.year = static_cast<uint16_t>(year);
    t.month = static_cast<uint16_t>(month);
    t.day = static_cast<uint16_t>(day);
    t.hour = static_cast<uint16_t>(rest / 3600);
    t.minute = static_cast<uint16_t>(rest / 60 % 60);
    t.second = static_cast<uint16_t>(rest % 60);
    // 1970-01-01 was a Thursday.
    t.dayOfWeek = static_cast<uint16_t>(((days % 7) + 11) % 7);
    return t;
}

// The code page given here holds until FetchGroups replaces it with the one that belongs to the
// document's charset.
FeedArticles::FeedArticles(uint32_t codePage) : charset_(kDefaultCharset), codePage_(codePage) {}

void FeedArticles::SetDocument(std::unique_ptr<FeedDocument> document, std::string url) {
    document_ = std::move(document);
    charset_ = document_ ? DocumentCharset(*document_) : std::string(kDefaultCharset);
    documentUrl_ = std::move(url);
    references_ = ReferenceBytesFor(charset_);
    atomFeed_ = document_ ? AtomNames::FindFeed(*document_, &atom_) : nullptr;
    atomCategory_.clear();
    channel_ = pendingChannel_ = channelTitle_ = nullptr;
    channelTitleKnown_ = false;
    walkKnown_ = false;
    channelName_.clear();
    item_ = nextItem_ = nullptr;
    category_ = categoryPending_ = current_ = false;
}

// ---- Channels ----------------------------------------------------------------------------

bool FeedArticles::QueryGroups() {
    Release(item_);
    item_ = nullptr;
    channel_ = nullptr;
    channelTitle_ = nullptr;
    channelTitleKnown_ = false;
    walkKnown_ = false;
    if (atomFeed_ != nullptr)
        pendingChannel_ = atomFeed_;  // an Atom document is one channel
    else
        pendingChannel_ = document_ ? Find(document_->root(), "channel") : nullptr;
    return pendingChannel_ != nullptr;
}

const char16_t* FeedArticles::FetchGroups() {
    const FeedNode* channel = pendingChannel_;
    if (channel == nullptr || FirstChild(channel) == nullptr)
        return nullptr;
    Release(item_);
    item_ = nullptr;
    channel_ = channel;
    channelTitle_ = nullptr;
    channelTitleKnown_ = false;
    walkKnown_ = false;
    StartWalk();

    if (atomFeed_ != nullptr) {
        std::string name = AtomFeedTitle();
        if (name.empty())
            name = CollapseBlanks(
                ReadAtomText(atom_.Child(channel, "subtitle"), references_, AtomBaseOf(channel))
                    .plain);
        codePage_ = message::CodePageOfCharset(charset_);
        channelName_ = message::ToWide(name, codePage_);
        pendingChannel_ = nullptr;
        return channelName_.c_str();
    }
    const std::string* name = TextOf(Find(FirstChild(channel), "title"));
    if (name == nullptr)
        name = TextOf(Find(FirstChild(channel), "description"));
    codePage_ = message::CodePageOfCharset(charset_);
    channelName_ = message::ToWide(name != nullptr ? *name : std::string(), codePage_);
    pendingChannel_ = Find(channel->nextSibling, "channel");
    return channelName_.c_str();
}

// Makes the first channel current; false when there is none or it is empty.
bool FeedArticles::Select() {
    return QueryGroups() && FetchGroups() != nullptr;
}

const FeedNode* FeedArticles::ChannelTitle() {
    if (!channelTitleKnown_) {
        channelTitle_ = channel_ != nullptr ? Find(FirstChild(channel_), "title") : nullptr;
        channelTitleKnown_ = true;
    }
    return channelTitle_;
}

// ---- Walk --------------------------------------------------------------------------------

// In a streaming document, what was read of an item the walk leaves is dropped, unless a node
// kept for longer (the channel's title, the next channel) lies in it.
void FeedArticles::Release(const FeedNode* item) {
    if (item == nullptr || document_ == nullptr || !document_->streaming())
        return;
    for (const FeedNode* kept : {channelTitle_, pendingChannel_, channel_}) {
        for (const FeedNode* node = kept; node != nullptr; node = node->parent) {
            if (node == item)
                return;
        }
    }
    document_->Collapse(item);
}

void FeedArticles::StartWalk() {
    Release(item_);
    if (atomFeed_ != nullptr) {
        nextItem_ = NextEntry(nullptr);
        item_ = nullptr;
        category_ = categoryPending_ = current_ = false;
        sharedLinkTails_.clear();
        atomCategory_.clear();
        walkKnown_ = true;
        return;
    }
    nextItem_ = Find(FirstChild(channel_), "item");
    if (nextItem_ == nullptr)
        nextItem_ = Find(channel_->nextSibling, "item");  // items beside the channel (RSS 1.0)
    item_ = nullptr;
    category_ = categoryPending_ = current_ = false;
    if (walkKnown_)
        return;  // the same channel: the same items

    // The link tails that more than one item without a date has: the walk's items, in order.
    sharedLinkTails_.clear();
    std::unordered_set<std::string> tails;
    for (const FeedNode* item = nextItem_; item != nullptr && FirstChild(item) != nullptr;
         item = Find(item->nextSibling, "item")) {
        const std::string* link = Find(FirstChild(item), "pubdate") != nullptr
                                      ? nullptr
                                      : TextOf(Find(FirstChild(item), "link"));
        if (link != nullptr) {
            std::string tail = LinkTail(*link);
            if (!tails.insert(tail).second)
                sharedLinkTails_.insert(std::move(tail));
        }
        Release(item);
    }
    walkKnown_ = true;
}

bool FeedArticles::Next() {
    if (categoryPending_) {
        categoryPending_ = false;
        if (!category_ && HasCategory())
            category_ = true;
        return true;
    }
    if (item_ != nextItem_)
        Release(item_);
    item_ = nextItem_;
    category_ = false;
    if (atomFeed_ != nullptr) {
        if (item_ == nullptr)
            return false;
        nextItem_ = NextEntry(item_);
        atomCategory_ = AtomCategory();
        categoryPending_ = !atomCategory_.empty();
        return true;
    }
    if (item_ == nullptr || FirstChild(item_) == nullptr)
        return false;
    nextItem_ = Find(item_->nextSibling, "item");
    categoryPending_ = !CategoryText().empty();
    return true;
}

// Counts by walking, because the number of category articles depends on the items. The walk is
// then started again, so any position reached earlier is lost and Fetch begins with the first
// article.
int32_t FeedArticles::Query() {
    if (channel_ == nullptr)
        return 0;
    StartWalk();
    int32_t count = 0;
    while (Next())
        ++count;
    StartWalk();
    return count;
}

bool FeedArticles::Fetch() {
    if (channel_ == nullptr)
        return false;
    current_ = Next();
    return current_;
}

// Rebuilds the identifier of each article from the start of the channel until one matches, so the
// cost grows with the position, and of several equal identifiers the first wins. On success the
// walk stays at that article: the other getters describe it and Fetch continues after it.
const char* FeedArticles::LoadArticle(const char* messageId) {
    if (messageId == nullptr || channel_ == nullptr)
        return nullptr;
    StartWalk();
    std::string id;
    while (Next()) {
        // BuildMessageId does not look at this flag, but GetText returns null without it.
        current_ = true;
        BuildMessageId(&id);
        if (id == messageId)
            return GetText();
    }
    current_ = false;
    return nullptr;
}

// ---- Fields ------------------------------------------------------------------------------

const FeedNode* FeedArticles::Child(std::string_view name) const {
    return item_ != nullptr ? Find(FirstChild(item_), name) : nullptr;
}

const FeedNode* FeedArticles::CategoryNode() const {
    return Child("category");
}

bool FeedArticles::HasCategory() const {
    return atomFeed_ != nullptr ? !atomCategory_.empty() : CategoryNode() != nullptr;
}

// The view refers to atomCategory_ or to the document node, so it must not be kept across a step
// of the walk or a change of document.
std::string_view FeedArticles::CategoryText() const {
    if (atomFeed_ != nullptr)
        return atomCategory_;
    const std::string* text = TextOf(CategoryNode());
    return text != nullptr ? std::string_view(*text) : std::string_view();
}

// For an RSS item the first of these with non-empty text is used: author, dc:creator, the
// category, the channel's title, and last a fixed name. An element that is present but empty does
// not stop the search.
const char* FeedArticles::GetFrom() {
    if (!current_)
        return "";
    if (category_)
        return kCategoryAuthor;
    if (atomFeed_ != nullptr)
        return AtomFrom();
    for (const char* name : {"author", "dc:creator"}) {
        const std::string* text = TextOf(Child(name));
        if (text != nullptr && !text->empty())
            return text->c_str();
    }
    const std::string* category = TextOf(CategoryNode());
    if (category != nullptr && !category->empty())
        return category->c_str();
    const std::string* title = TextOf(ChannelTitle());
    if (title != nullptr && !title->empty())
        return title->c_str();
    return kUnknownAuthor;
}

const char* FeedArticles::GetSubject() {
    if (!current_)
        return nullptr;
    if (atomFeed_ != nullptr) {
        // The Atom values are plain text already; only the RSS ones go through PlainText below.
        subject_ = category_ ? atomCategory_ : AtomSubject();
        return subject_.empty() ? nullptr : subject_.c_str();
    }
    const std::string* source = category_ ? TextOf(CategoryNode()) : TextOf(Child("title"));
    if (source == nullptr)
        return nullptr;
    subject_ = PlainText(*source);
    return subject_.empty() ? nullptr : subject_.c_str();
}

// Joins the parts in the order title, dashed line, description, link. Null means that there is no
// current article or that it has none of the three parts.
const char* FeedArticles::GetText() {
    if (!current_)
        return nullptr;
    text_.clear();
    if (category_) {
        text_.append(kCategoryTextStart).append(CategoryText()).append(kCategoryTextEnd);
        return text_.c_str();
    }
    if (atomFeed_ != nullptr)
        return BuildAtomText(&text_) ? text_.c_str() : nullptr;
    const std::string* title = TextOf(Child("title"));
    const std::string* description = TextOf(Child("description"));
    const std::string* link = TextOf(Child("link"));
    if (title == nullptr && description == nullptr && link == nullptr)
        return nullptr;
    if (title != nullptr)
        text_.append(PlainText(*title)).append(kTitleSeparator);
    if (description != nullptr)
        text_.append(PlainText(*description)).append(kPartSeparator);
    if (link != nullptr)
        text_.append(*link).append(kPartSeparator);
    return text_.c_str();
}

// The HTML of the current article into `out` (empty when the item has none of its parts).
void FeedArticles::BuildItemHtml(std::string* out) const {
    out->clear();
    if (category_) {
        // An Atom category is plain text, so characters such as "&" and "<" have to be escaped
        // before they enter the markup.
        if (atomFeed_ != nullptr)
            out->append(kCategoryHtmlStart).append(EscapeHtml(CategoryText()));
        else
            out->append(kCategoryHtmlStart).append(CategoryText());
        out->append(kCategoryHtmlEnd);
        return;
    }
    if (atomFeed_ != nullptr) {
        BuildAtomHtml(out);
        return;
    }
    if (const std::string* title = TextOf(Child("title")))
        out->append("<b>").append(*title).append("</b><hr>");
    if (const std::string* description = TextOf(Child("description")))
        out->append("<p>").append(*description).append("</p>");
    if (const std::string* link = TextOf(Child("link"))) {
        out->append("<p><a href=\"").append(*link).append("\">");
        out->append(*link).append("</a></p>");
    }
}

const char* FeedArticles::GetHtml() {
    if (!current_)
        return nullptr;
    // BuildItemHtml leaves an empty string when all parts are absent, and the caller is to get
    // null then, so the parts are tested first. A category article needs no test, as its markup is
    // never empty.
    if (atomFeed_ != nullptr && !category_) {
        if (AtomChild("title") == nullptr && AtomBody().empty() && AtomLink().empty())
            return nullptr;
    } else if (!category_ && TextOf(Child("title")) == nullptr &&
               TextOf(Child("description")) == nullptr && TextOf(Child("link")) == nullptr)
        return nullptr;
    BuildItemHtml(&html_);
    return html_.c_str();
}

const char* FeedArticles::GetBuffer() {
    if (!current_)
        return "";
    // Built in a local string, so a pointer returned earlier by GetHtml stays valid. Unlike
    // GetHtml, this gives a complete page even when the article has no parts.
    std::string html;
    BuildItemHtml(&html);
    page_.clear();
    page_.reserve(html.size() + charset_.size() + 128);
    page_.append(kPageHead).append(charset_).append(kPageBodyStart);
    page_.append(html).append(kPageEnd);
    return page_.c_str();
}

// Computes the identifier from the document alone, so that LoadArticle can find an article again
// by comparing. The rule depends on the article: category text, Atom identity, date plus link, or
// the undated fallbacks.
void FeedArticles::BuildMessageId(std::string* out) const {
    out->clear();
    if (category_) {
        out->assign(CategoryText().substr(0, kMaxCategoryIdLength));
        return;
    }
    if (atomFeed_ != nullptr) {
        BuildAtomId(out);
        return;
    }
    const std::string* date = TextOf(Child("pubdate"));
    if (date == nullptr) {
        BuildUndatedId(out);
        return;
    }
    // The form that databases already hold: kept exactly, or their items would come again.
    out->assign(message::FormatDate(message::ParseDate(*date), true));
    if (const std::string* link = TextOf(Child("link"))) {
        // The link gets the space the date leaves, and its front is cut when it is longer: with 10
        // bytes too many, cut is 10 and the date is followed by the last `room` bytes.
        const size_t room = kMaxItemIdLength > out->size() ? kMaxItemIdLength - out->size() : 0;
        const size_t cut = link->size() > room ? link->size() - room : 0;
        out->append(*link, cut, std::string::npos);
    }
    static_assert(kMaxItemIdLength > kCompactDateLength, "room for a part of the link");
}

void FeedArticles::BuildUndatedId(std::string* out) const {
    // The link's tail, as such items have always been known: kept wherever it tells the item
    // apart, so that stored items are recognised.
    const std::string* link = TextOf(Child("link"));
    const std::string linkTail = link != nullptr ? LinkTail(*link) : std::string();
    // Relies on the set that StartWalk filled for this channel.
    if (!linkTail.empty() && sharedLinkTails_.count(linkTail) == 0) {
        out->assign(linkTail);
        return;
    }
    // No link, or one that other undated items of the channel share (the site's front page):
    // the guid, else link and title, else the description.
    const std::string* guid = TextOf(Child("guid"));
    const std::string* title = TextOf(Child("title"));
    const std::string* description = TextOf(Child("description"));
    // Two undated items that both link to the front page and have no guid get "link A" and "link
    // B" from their titles A and B. The description is tried only when there is no link text at
    // all; otherwise the shared tail is used.
    if (guid != nullptr && !guid->empty())
        out->assign(FitUndatedId(*guid));
    else if (title != nullptr && !title->empty())
        out->assign(
            FitUndatedId(link != nullptr && !link->empty() ? *link + " " + *title : *title));
    else if (linkTail.empty() && description != nullptr && !description->empty())
        out->assign(FitUndatedId(*description));
    else
        out->assign(linkTail);  // nothing else to tell it by
}

const char* FeedArticles::GetMessageID() {
    if (!current_)
        return "";
    BuildMessageId(&messageId_);
    return messageId_.c_str();
}

// Names the parent by the category text, from which BuildMessageId also makes the category
// article's identifier. A category article has no parent and returns null; an item without a
// category returns kNoParent.
const char* FeedArticles::GetReferences() {
    if (!current_ || category_)
        return nullptr;
    if (atomFeed_ != nullptr)
        return atomCategory_.empty() ? kNoParent : atomCategory_.c_str();
    const std::string* category = TextOf(CategoryNode());
    if (category != nullptr && !category->empty())
        return category->c_str();
    return kNoParent;
}

message::DateTime FeedArticles::GetTime() {
    // A category article takes the date of its item, since item_ still points there. When no date
    // element has text, the current time is returned, so repeated calls can differ.
    if (current_ && atomFeed_ != nullptr) {
        for (const char* name : {"updated", "published"}) {
            const std::string date = AtomValue(AtomChild(name), references_);
            if (!date.empty())
                return ParseAtomDate(date);
        }
    } else if (current_) {
        if (const std::string* date = TextOf(Child("pubdate")))
            return message::ParseDate(*date);
        if (const std::string* date = TextOf(Child("dc:date")))
            return ParseW3cDate(*date);
    }
    return message::NowUtc();
}

// ---- Atom entries -------------------------------------------------------------------------

const FeedNode* FeedArticles::NextEntry(const FeedNode* entry) const {
    const FeedNode* next =
        entry == nullptr ? atom_.Child(atomFeed_, "entry") : atom_.Next(entry, "entry");
    while (next != nullptr && FirstChild(next) == nullptr)
        next = atom_.Next(next, "entry");  // an entry without elements is no article
    return next;
}

std::string FeedArticles::AtomBaseOf(const FeedNode* node) const {
    return AtomBase(node, documentUrl_, references_);
}

std::string FeedArticles::AtomFeedTitle() const {
    const FeedNode* title = atom_.Child(atomFeed_, "title");
    return CollapseBlanks(ReadAtomText(title, references_, AtomBaseOf(title)).plain);
}

std::string FeedArticles::AtomSubject() const {
    const FeedNode* title = AtomChild("title");
    return CollapseBlanks(ReadAtomText(title, references_, AtomBaseOf(title)).plain);
}

// Returns the first usable alternate link as a resolved URL, or an empty string. Links with
// another relation, such as "self", are passed over.
std::string FeedArticles::AtomLink() const {
    // The alternate link; a link without rel is one.
    for (const FeedNode* link = AtomChild("link"); link != nullptr;
         link = atom_.Next(link, "link")) {
        const std::string_view attributes = link->attributes.value_or(std::string_view());
        const std::optional<std::string> rel = AttributeValue(attributes, "rel", references_);
        const std::string relation = rel ? message::LowerAscii(CollapseBlanks(*rel)) : "alternate";
        if (relation != "alternate" &&
            relation != "http://www.iana.org/assignments/relation/alternate")
            continue;
        const std::optional<std::string> href = AttributeValue(attributes, "href", references_);
        // A link without a target does not end the search; a later one may have it.
        if (!href || CollapseBlanks(*href).empty())
            continue;
        // The base is taken from the link element itself, not from the entry, because a base can
        // be declared on any element.
        return ResolveUrl(AtomBaseOf(link), CollapseBlanks(*href));
    }
    return std::string();
}

AtomText FeedArticles::AtomBody() const {
    // Content given by reference ("src") has nothing to show here: the summary stands in.
    const FeedNode* content = AtomChild("content");
    if (content != nullptr && content->attributes &&
        AttributeValue(*content->attributes, "src").has_value())
        content = nullptr;
    AtomText body = ReadAtomText(content, references_, AtomBaseOf(content));
    // The summary is also used when the content element is there but yields nothing.
    if (body.empty()) {
        const FeedNode* summary = AtomChild("summary");
        body = ReadAtomText(summary, references_, AtomBaseOf(summary));
    }
    return body;
}

// Looks at the first category element only and prefers its term to its label. An empty result
// means that Next adds no category article for the entry.
std::string FeedArticles::AtomCategory() const {
    const FeedNode* category = AtomChild("category");
    if (category == nullptr || !category->attributes)
        return std::string();
    for (const char* name : {"term", "label"}) {
        const std::optional<std::string> value =
            AttributeValue(*category->attributes, name, references_);
        if (value && !CollapseBlanks(*value).empty())
            return CollapseBlanks(*value);
    }
    return std::string();
}

const char* FeedArticles::AtomFrom() {
    // The entry's author, else the feed's: "Name <email>", or whichever of the two is given.
    for (const FeedNode* holder : {item_, atomFeed_}) {
        const FeedNode* author = atom_.Child(holder, "author");
        if (author == nullptr)
            continue;
        const std::string name =
            CollapseBlanks(AtomValue(atom_.Child(author, "name"), references_));
        const std::string email =
            CollapseBlanks(AtomValue(atom_.Child(author, "email"), references_));
        // An author element with neither value is treated as absent, so an empty one in the entry
        // still lets the feed's author be used.
        if (name.empty() && email.empty())
            continue;
        from_ = name.empty() ? email : email.empty() ? name : name + " <" + email + ">";
        return from_.c_str();
    }
    // Without any author the order is the same as for RSS: category, feed title, fixed name.
    if (!atomCategory_.empty())
        return atomCategory_.c_str();
    from_ = AtomFeedTitle();
    return from_.empty() ? kUnknownAuthor : from_.c_str();
}

// Returns false when the entry has no title element, body or link, which GetText turns into null.
// A title element counts even when its text is empty.
bool FeedArticles::BuildAtomText(std::string* out) const {
    out->clear();
    const bool hasTitle = AtomChild("title") != nullptr;
    const AtomText body = AtomBody();
    const std::string link = AtomLink();
    if (!hasTitle && body.empty() && link.empty())
        return false;
    if (hasTitle)
        out->append(AtomSubject()).append(kTitleSeparator);
    if (!body.empty())
        out->append(body.plain).append(kPartSeparator);
    if (!link.empty())
        out->append(link).append(kPartSeparator);
    return true;
}

void FeedArticles::BuildAtomHtml(std::string* out) const {
    out->clear();
    if (const FeedNode* title = AtomChild("title")) {
        out->append("<b>").append(ReadAtomText(title, references_, AtomBaseOf(title)).html);
        out->append("</b><hr>");
    }
    const AtomText body = AtomBody();
    if (!body.empty())
        out->append("<p>").append(body.html).append("</p>");
    const std::string link = AtomLink();
    if (!link.empty()) {
        // The URL goes into both an attribute and visible text; an "&" in its query has to become
        // "&amp;" in each.
        const std::string escaped = EscapeHtml(link);
        out->append("<p><a href=\"").append(escaped).append("\">");
        out->append(escaped).append("</a></p>");
    }
}

void FeedArticles::BuildAtomId(std::string* out) const {
    // The entry's id is its identity for good; without one, what else tells it apart, each
    // fitted into the identifier field the same way on every run.
    const std::string id = CollapseBlanks(AtomValue(AtomChild("id"), references_));
    if (!id.empty()) {
        out->assign(FitUndatedId(id));
        return;
    }
    const std::string link = AtomLink();
    const std::string title = AtomSubject();
    // Entries may share a link or a title, so the two together are preferred to either alone.
    if (!link.empty() && !title.empty()) {
        out->assign(FitUndatedId(link + " " + title));
        return;
    }
    // The first non-empty candidate is used. The dates come last because different entries can
    // easily carry the same one. All five strings are built before the loop starts, and they live
    // until it ends.
    for (const std::string& text : {link, title, CollapseBlanks(AtomBody().plain),
                                    AtomValue(AtomChild("updated"), references_),
                                    AtomValue(AtomChild("published"), references_)}) {
        if (!text.empty()) {
            out->assign(FitUndatedId(text));
            return;
        }
    }
    // An entry with none of these gets an empty identifier.
    out->clear();
}

}  // namespace feed
