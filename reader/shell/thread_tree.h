// The article list of the open group without widgets: which records it shows, in which order,
// under which parent, with which icon and text; the picture of an article's place in its
// thread; and the article last shown in each group. The tree view shows the items; the build
// here decides them.
//
// The group database is borrowed for the duration of each call and used by one thread. A build
// moves the group's current record and resets its thread iterator; it never writes a record
// and never fetches an article through a transport.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/groupdb/group_database.h"
#include "shared/rules/rules.h"

namespace shell {

// The list's images, by index.
enum class ArticleIcon : uint8_t {
    kUnreadNoBody = 0,
    kUnreadWithBody = 1,
    kRead = 2,
    kLocked = 3,
    kReadStartWithUnread = 4,  // threaded view only
    kDeleted = 5,
};

// Bitmap resources of the six images at screen scale 1 and 2, by ArticleIcon index.
inline constexpr int32_t kArticleIconBitmaps[6][2] = {{135, 244}, {136, 246}, {137, 245},
                                                      {139, 249}, {163, 247}, {257, 258}};

// The deepest level of replies a threaded build follows (thread starts are level 1).
inline constexpr int32_t kThreadTreeLevels = 50;

struct ThreadTreeOptions {
    bool flat = false;        // ArtListViewMode != 0
    bool unreadOnly = false;  // ShowUnreadOnly
    int32_t lockedView = 0;   // HideLocked: 0 all, -1 only locked, 1 all but locked
    bool structured = false;  // the group's transport is structured (feeds: channel records)
    std::u16string filter;    // empty: no filter
    // The kill and watch rules in force for the group (borrowed; null or empty: none). Articles
    // they hide are not listed, unless ignoredView, which lists only those.
    const rules::RuleSet* rules = nullptr;
    bool ignoredView = false;
};

struct ThreadItem {
    int32_t record = -1;
    int32_t parent = -1;  // index into ThreadTree::items of the parent item; -1 at top level
    int32_t depth = 0;
    ArticleIcon icon = ArticleIcon::kUnreadNoBody;
    bool expanded = false;       // the build expands it (items below top level under which replies
                                 // were placed)
    rules::Verdict verdict = 0;  // what the rules say of it (rules::VerdictBit)
};

struct ThreadTree {
    std::vector<ThreadItem> items;  // pre-order: every item before its children, children in order
    bool complete = true;  // false when keepGoing stopped the build (the items so far stay)
};

// Builds the list of the open group `db` into `*tree` (replacing what it held).
//
// Threaded: thread starts (empty parent reference, or a parent not in the group) in time order,
// each followed by its replies in time order, ties in the order the group's index gives them;
// at most kThreadTreeLevels levels (deeper replies are not shown). A record that is hidden
// (deleted, by the locked view, by the filter) or skipped by unread-only (read and not locked)
// hands its replies to its own parent item. Read thread starts with unread articles below get
// kReadStartWithUnread. Structured groups: a thread start (a channel) is never skipped by
// unread-only; a read one is dropped again when nothing was placed under it. Articles whose
// references only lead round in a loop are listed from the earliest of them, as a thread start;
// an article that is reached twice (a duplicate message identifier) is listed once.
//
// Rules: an article the rules hide counts as hidden above (its replies go to its parent item,
// and a hidden thread hides every reply); with ignoredView only such articles are shown.
//
// Flat: every shown record at top level in time order (ties in record order); channel records
// (empty parent reference) of a structured group are not listed.
//
// Filter: trimmed, compared ignoring case (Latin, Greek, Cyrillic) as a substring of the
// subject, then the whole sender value, then, only when the body is stored, the article text as
// displayed (the group's reformatter and quoting apply; the read mark is not set).
//
// keepGoing(visited) is asked after each visited record with the number visited so far; false
// stops the build (tree->complete false, the items so far stay). Answers false when the group
// is not open (the tree is then empty).
bool BuildThreadTree(groupdb::GroupDatabase& db, const ThreadTreeOptions& options,
                     const std::function<bool(int32_t visited)>& keepGoing, ThreadTree* tree);

// The icon of a record: deleted, else locked, else read, else body stored, else unread.
ArticleIcon IconOf(const groupdb::ArticleRecord& record);

// The display name of a From value: the text before the first "<", trimmed of spaces and tabs;
// a leading double quote is dropped, and a trailing one with it; the whole value when that
// leaves nothing; at most 255 characters.
std::u16string SenderDisplayName(std::u16string_view from);

// Item text of a record (selects it in db): threaded "subject (name)"; flat
// "%2.2d.%2.2d %2.2d:%2.2d %s (%s)" with day, month, hour and minute in local time, subject and
// name. Empty when the record cannot be read. A record without a usable date shows zeros.
std::u16string ItemText(groupdb::GroupDatabase& db, int32_t record, bool flat);

// Resource number of the thread-position picture for item `index` (-1: nothing selected),
// given the index of the next VISIBLE item (-1 when none): 201/234 last reply of a thread (reply
// with no next sibling and no children, and the next visible item is absent or a thread start),
// 203/233 any other reply, 202/236 thread start with replies, 204/235 thread start without
// replies or nothing selected; the second number at scale 2.
int32_t ThreadPositionBitmap(const ThreadTree& tree, int32_t index, int32_t nextVisible, int scale);

// The sub-key of the settings key that holds the article last shown in each group (DWORD values
// named by base name).
inline constexpr char16_t kLastArticlesKeyName[] = u"LastArticles";

// The article last shown in a group, by base name; -1 when none. A value kept by older versions
// directly in the settings key (a DWORD named after the group) is read once and moved into the
// sub-key, unless its name is one of the settings' own or a busy marker: such a value is never
// taken for an article, and never deleted.
int32_t RememberedArticle(std::u16string_view baseName);
void RememberArticle(std::u16string_view baseName, int32_t record);

// Whether `name` is a value name the settings key uses for itself: a setting of
// settings_store.h, a news server value ("Host0001-1"), or a busy marker. Ignores case.
bool IsReservedSettingsName(std::u16string_view name);

}  // namespace shell
