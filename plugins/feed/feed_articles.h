// Feed items as articles: the channels of a parsed feed play the part of groups, and every
// "item" of the selected channel becomes an article. An item with a non-empty "category" is
// followed by a synthetic category article; the item names the category as its parent, so a
// structured thread list shows each category as a root with its items below.
//
// An Atom document (atom_feed.h) is one channel, its "feed" element, and every "entry" with
// child elements an article, in the same walk: channel name from title (else subtitle), subject
// from title, sender from author name and email (the entry's, else the feed's), date from
// updated (else published), body from content (else summary), link from the alternate link
// resolved against xml:base and the document's address, category term (else label) as the
// category article, message-id from the entry's id (FitUndatedId). RSS documents are read as
// they always were, whatever Atom elements they carry.
//
// FeedArticles answers the transport's listing, selection, walk and article getters from one
// parsed document it owns. Pure: no I/O. One object per transport; not thread-safe.
//
// Returned pointers are owned by the object. A getter's result stays valid until the next call
// of the same getter (each getter rebuilds its own buffer), the next Fetch or LoadArticle, or
// the next SetDocument. Null results are stated per getter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "plugins/feed/atom_feed.h"
#include "plugins/feed/feed_document.h"
#include "plugins/feed/feed_markup.h"
#include "shared/message/dates.h"

namespace feed {

// Message-id of an item with a publication date: at most this many characters (14 date digits
// plus the link's tail).
inline constexpr size_t kMaxItemIdLength = 76;
// Message-id of an item without a publication date whose link does not tell it apart (its guid,
// else its link and title): the identifier field holds this many characters.
inline constexpr size_t kMaxUndatedIdLength = 79;
// Message-id of a category article: the identifier field holds this many characters.
inline constexpr size_t kMaxCategoryIdLength = 79;
// Parent of an item without category: a parent that never exists, so the item is a root.
inline constexpr char kNoParent[] = "_no_any_parent_item_recognized_";
inline constexpr char kUnknownAuthor[] = "<Unknown>";
inline constexpr char kCategoryAuthor[] = "Category";

class FeedArticles {
  public:
    // `codePage`: the transport's code page until a channel's charset replaces it.
    explicit FeedArticles(uint32_t codePage);

    FeedArticles(const FeedArticles&) = delete;
    FeedArticles& operator=(const FeedArticles&) = delete;

    // Takes a parsed document (replacing the previous one and forgetting channel and walk)
    // and reads its charset name. `url`: where the document was read from (after redirects),
    // against which relative links of Atom entries are resolved; empty when unknown.
    void SetDocument(std::unique_ptr<FeedDocument> document, std::string url = std::string());
    // Whether the document is an Atom feed.
    bool IsAtom() const { return atomFeed_ != nullptr; }
    bool HasDocument() const { return document_ != nullptr; }
    const FeedDocument* document() const { return document_.get(); }

    // Lower-case charset name of the document ("windows-1251" when it names none).
    const std::string& charset() const { return charset_; }
    // The transport's code page: the constructor's until FetchGroups looks up the charset.
    uint32_t codePage() const { return codePage_; }

    // Channel listing. QueryGroups forgets the current channel and finds the first "channel";
    // false when there is none. FetchGroups makes the pending channel current and returns its
    // title (or description) as UTF-16, converted with the charset's code page, which becomes
    // the transport's code page; null when no channel is pending or it has no children.
    // Valid until the next FetchGroups or SetDocument.
    bool QueryGroups();
    const char16_t* FetchGroups();
    // Makes the first channel current (QueryGroups + FetchGroups); false without one.
    bool Select();

    // Counts the articles of the current channel (0 without one) and rewinds the walk.
    int32_t Query();
    // Moves to the next article; false at the end.
    bool Fetch();
    // Rewinds the walk and moves to the first article whose message-id equals `messageId`;
    // returns its GetText (which may be null). Null when `messageId` is null, there is no
    // current channel or no article matches; the current article is then undefined.
    const char* LoadArticle(const char* messageId);

    // Article fields, 8-bit in codePage(). With no current article the nullable getters
    // return null and the others an empty text.
    const char* GetFrom();        // never null
    const char* GetSubject();     // null when empty
    const char* GetText();        // null when the item has no title, description or link
    const char* GetHtml();        // null when the item has no title, description or link
    const char* GetBuffer();      // never null: the HTML page of the article
    const char* GetMessageID();   // never null
    const char* GetReferences();  // null for a category article
    message::DateTime GetTime();

    // Whether the current article is a category article.
    bool OnCategory() const { return category_; }

  private:
    void StartWalk();
    bool Next();
    void Release(const FeedNode* item);
    const FeedNode* Child(std::string_view name) const;  // first such element in the item
    const FeedNode* CategoryNode() const;
    std::string_view CategoryText() const;
    bool HasCategory() const;  // the item has a category element (its text may be empty)
    const FeedNode* ChannelTitle();
    void BuildItemHtml(std::string* out) const;
    // An item's identifier: with a publication date, the date and the link's tail (the form
    // stored databases hold); without one, BuildUndatedId.
    void BuildMessageId(std::string* out) const;
    // The link's tail (at most kMaxItemIdLength characters) when no other undated item of the
    // channel has it; else the guid, else link and title, else (without a link) the
    // description, each through FitUndatedId; else the link's tail.
    void BuildUndatedId(std::string* out) const;

    // Atom: the entry after `entry` (the first one for null) that has child elements.
    const FeedNode* NextEntry(const FeedNode* entry) const;
    const FeedNode* AtomChild(std::string_view local) const { return atom_.Child(item_, local); }
    std::string AtomBaseOf(const FeedNode* node) const;
    std::string AtomFeedTitle() const;  // the feed's title as plain text, blanks collapsed
    std::string AtomSubject() const;    // the entry's title likewise
    std::string AtomLink() const;       // the alternate link, resolved; empty when none
    AtomText AtomBody() const;          // content, else summary
    std::string AtomCategory() const;   // the first category's term, else its label
    const char* AtomFrom();
    bool BuildAtomText(std::string* out) const;  // false: the entry has none of the parts
    void BuildAtomHtml(std::string* out) const;
    void BuildAtomId(std::string* out) const;

    std::unique_ptr<FeedDocument> document_;
    std::string charset_;
    uint32_t codePage_;

    const FeedNode* channel_ = nullptr;         // current channel
    const FeedNode* pendingChannel_ = nullptr;  // next for FetchGroups
    const FeedNode* channelTitle_ = nullptr;    // first "title" in the channel, looked up once
    bool channelTitleKnown_ = false;
    std::u16string channelName_;

    const FeedNode* item_ = nullptr;      // current item
    const FeedNode* nextItem_ = nullptr;  // next item of the walk
    bool category_ = false;               // current article is the item's category article
    bool categoryPending_ = false;        // the item's category article comes next
    bool current_ = false;                // an article is current (delivered, walk not ended)
    std::unordered_set<std::string> sharedLinkTails_;  // of undated items; set by StartWalk
    bool walkKnown_ = false;                           // sharedLinkTails_ are the current channel's

    // Atom documents.
    const FeedNode* atomFeed_ = nullptr;  // the feed element; null for RSS
    AtomNames atom_;
    std::string documentUrl_;
    ReferenceBytes references_ = ReferenceBytes::kSingleByte;
    std::string atomCategory_;  // of the current entry

    std::string subject_, text_, html_, page_, messageId_, from_;
};

// A W3C date-time ("2004-05-01T12:30:45+03:00") read at fixed positions, as the feed's
// "dc:date" is read: year 0-3, month 5-6, day 8-9, hour 11-12, minute 14-15, second 17-18,
// zone sign 19 with hours 20-21 and minutes 23-24. A "+" zone is subtracted and a "-" zone
// added, giving UTC; any other zone ("z") leaves the time as read. Positions past the end
// read as 0; a non-calendar date is returned as read.
message::DateTime ParseW3cDate(std::string_view text);

// `text` as an identifier of at most kMaxUndatedIdLength characters: whole when it fits, else
// its beginning, "#" and 16 hex digits of a hash of the whole (the same on every run).
std::string FitUndatedId(std::string_view text);

}  // namespace feed
