#include "reader/shell/thread_tree.h"

#include <cstdio>

#include "platform/codepage.h"
#include "platform/device.h"
#include "platform/registry.h"
#include "shared/message/codepages.h"
#include "shared/message/dates.h"
#include "shared/rules/group_rules.h"
#include "shared/settings/busy_markers.h"
#include "shared/settings/settings_store.h"

namespace shell {
namespace {

using groupdb::ArticleRecord;
using groupdb::GroupDatabase;

constexpr size_t kMaxDisplayName = 255;

// Thread-position pictures: {scale 1, scale 2}.
constexpr int32_t kLastReplyBitmap[2] = {201, 234};
constexpr int32_t kReplyBitmap[2] = {203, 233};
constexpr int32_t kStartWithRepliesBitmap[2] = {202, 236};
constexpr int32_t kLoneStartBitmap[2] = {204, 235};

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

std::u16string_view Trim(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool Contains(std::u16string_view text, const std::u16string& foldedNeedle) {
    return platform::FoldCase(text).find(foldedNeedle) != std::u16string::npos;
}

// Where each record stands after the walk from the thread starts.
enum class Reach : uint8_t {
    kUnknown,  // not reached from a thread start
    kWalked,   // visited by the walk
    kHidden,   // below the deepest level (or otherwise not to be listed)
    kCycle,    // one of the articles whose references lead round in a loop
    kLoop,     // its references lead into such a loop
    kOnChain,  // being classified
};

class Builder {
  public:
    Builder(GroupDatabase& db, const ThreadTreeOptions& options,
            const std::function<bool(int32_t)>& keepGoing, ThreadTree* tree)
        : db_(db), options_(options), keepGoing_(keepGoing), tree_(tree) {
        const std::u16string_view filter = Trim(options.filter);
        filter_ = platform::FoldCase(filter);
        reach_.assign(static_cast<size_t>(db.RecordCount()), Reach::kUnknown);
        if (options.rules != nullptr && !options.rules->empty() &&
            !rules::GroupVerdicts(db, *options.rules, &verdicts_))
            verdicts_.clear();
    }

    void Threaded() {
        if (db_.BeginChildren(std::string()))
            WalkLevel(-1, 0);
        if (!stopped_ && walked_ < db_.RecordCount())
            WalkLoops();
    }

    void Flat() {
        if (!db_.BeginAll(false))
            return;
        while (!stopped_ && db_.NextInLevel()) {
            const int32_t number = db_.currentNumber();
            const ArticleRecord record = db_.current();
            const bool channel = options_.structured && record.parentId().empty();
            if (!channel && !SkippedAsRead(record, false) && Visible(number, record))
                Insert(-1, number, record);
            Visited();
        }
    }

    bool stopped() const { return stopped_; }

  private:
    // Walks the iterator's current level (depth `level`, 0 for thread starts), placing what it
    // shows under `parentItem`. Answers the number of unread articles placed.
    int32_t WalkLevel(int32_t parentItem, int32_t level) {
        int32_t unread = 0;
        while (!stopped_ && db_.NextInLevel())
            unread += Visit(parentItem, level);
        return unread;
    }

    // The current record and its replies; answers the unread articles placed.
    int32_t Visit(int32_t parentItem, int32_t level) {
        const int32_t number = db_.currentNumber();
        if (number < 0 || static_cast<size_t>(number) >= reach_.size() ||
            reach_[static_cast<size_t>(number)] == Reach::kWalked) {
            return 0;  // reached before, through another record of the same message identifier
        }
        reach_[static_cast<size_t>(number)] = Reach::kWalked;
        ++walked_;
        const ArticleRecord record = db_.current();
        const bool start = level == 0;

        int32_t item = -1;
        int32_t unread = 0;
        if (!SkippedAsRead(record, start) && Visible(number, record)) {
            item = Insert(parentItem, number, record);
            if (!record.IsRead())
                ++unread;
        }
        Visited();
        if (stopped_)
            return unread;

        const int32_t repliesParent = item >= 0 ? item : parentItem;
        int32_t repliesUnread = 0;
        const std::string id = record.messageId();
        if (!id.empty() && db_.PushLevel()) {
            if (db_.BeginChildren(id))
                repliesUnread = WalkLevel(repliesParent, level + 1);
            db_.PopLevel();
        }
        unread += repliesUnread;

        if (start && item >= 0 && record.IsRead()) {
            ThreadItem& placed = tree_->items[static_cast<size_t>(item)];
            const bool hasChildren = static_cast<size_t>(item) + 1 < tree_->items.size();
            if (repliesUnread > 0 && placed.icon == ArticleIcon::kRead)
                placed.icon = ArticleIcon::kReadStartWithUnread;
            // A read channel without anything left to read below it goes again.
            if (options_.unreadOnly && options_.structured && !record.IsLocked() && !hasChildren)
                tree_->items.pop_back();
        }
        return unread;
    }

    // Records of no thread start: those below the deepest level stay hidden; a loop of
    // references is walked from its earliest article, as a thread start, so that its articles
    // and their replies are not out of reach.
    void WalkLoops() {
        for (size_t n = 0; n < reach_.size(); ++n) {
            if (reach_[n] == Reach::kUnknown)
                Classify(static_cast<int32_t>(n));
        }
        std::vector<int32_t> loops;
        if (!db_.BeginAll(false))
            return;
        while (db_.NextInLevel()) {
            if (reach_[static_cast<size_t>(db_.currentNumber())] == Reach::kCycle)
                loops.push_back(db_.currentNumber());
        }
        for (const int32_t n : loops) {
            if (stopped_)
                return;
            if (reach_[static_cast<size_t>(n)] == Reach::kCycle && db_.SelectByNumber(n))
                Visit(-1, 0);
        }
    }

    // Follows the parent references of an unreached record until they reach a walked record
    // (it lies below the deepest level), an end (not to be listed), or come round again (a loop).
    void Classify(int32_t first) {
        std::vector<int32_t> chain;
        Reach result = Reach::kHidden;
        int32_t n = first;
        while (true) {
            const Reach at = reach_[static_cast<size_t>(n)];
            if (at == Reach::kOnChain) {
                // The chain from `n` on is the loop itself; what led into it hangs below it.
                result = Reach::kLoop;
                for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                    reach_[static_cast<size_t>(*it)] = Reach::kCycle;
                    if (*it == n)
                        break;
                }
                break;
            }
            if (at != Reach::kUnknown) {
                result = at == Reach::kLoop || at == Reach::kCycle ? Reach::kLoop : Reach::kHidden;
                break;
            }
            reach_[static_cast<size_t>(n)] = Reach::kOnChain;
            chain.push_back(n);
            if (!db_.SelectByNumber(n))
                break;
            const std::string parent = db_.current().parentId();
            if (parent.empty() || !db_.SelectById(parent))
                break;
            n = db_.currentNumber();
            if (n < 0 || static_cast<size_t>(n) >= reach_.size())
                break;
        }
        for (const int32_t member : chain) {
            if (reach_[static_cast<size_t>(member)] == Reach::kOnChain)
                reach_[static_cast<size_t>(member)] = result;
        }
    }

    // Read articles are not listed with unread-only, unless locked; nor is a structured
    // group's thread start skipped here (it goes later when nothing unread is under it).
    bool SkippedAsRead(const ArticleRecord& record, bool start) const {
        if (!options_.unreadOnly || !record.IsRead() || record.IsLocked())
            return false;
        return !(start && options_.structured && !options_.flat);
    }

    rules::Verdict VerdictOf(int32_t number) const {
        return static_cast<size_t>(number) < verdicts_.size()
                   ? verdicts_[static_cast<size_t>(number)]
                   : 0;
    }

    bool Visible(int32_t number, const ArticleRecord& record) {
        if (record.IsDeleted())
            return false;
        // The ignored view shows what the rules hide, and only that.
        if (((VerdictOf(number) & rules::kHidden) != 0) != options_.ignoredView)
            return false;
        if (options_.lockedView == -1 && !record.IsLocked())
            return false;
        if (options_.lockedView == 1 && record.IsLocked())
            return false;
        return MatchesFilter(number, record);
    }

    bool MatchesFilter(int32_t number, const ArticleRecord& record) {
        if (filter_.empty())
            return true;
        const uint32_t codePage = db_.TextCodePage(record);
        if (Contains(message::ToWide(record.subject(), codePage), filter_) ||
            Contains(message::ToWide(record.from(), codePage), filter_)) {
            return true;
        }
        if (!record.HasFlag(groupdb::kArticleHasText))
            return false;
        // The text goes by message identifier: search it only when that names this very record
        // with its stored body, so that nothing is ever fetched.
        const std::string id = record.messageId();
        if (id.empty() || !db_.SelectById(id) || db_.currentNumber() != number || !db_.HasText())
            return false;
        groupdb::ArticleTextOptions text;
        text.markRead = false;
        groupdb::ArticleTextResult result = groupdb::ArticleTextResult::kNoArticle;
        const std::u16string body = db_.ArticleText(id, text, &result);
        return result == groupdb::ArticleTextResult::kStored && Contains(body, filter_);
    }

    int32_t Insert(int32_t parentItem, int32_t number, const ArticleRecord& record) {
        ThreadItem item;
        item.record = number;
        item.parent = parentItem;
        item.icon = IconOf(record);
        item.verdict = VerdictOf(number);
        if (parentItem >= 0) {
            ThreadItem& parent = tree_->items[static_cast<size_t>(parentItem)];
            item.depth = parent.depth + 1;
            // Thread starts stay collapsed; everything below them opens with them.
            if (parent.depth > 0)
                parent.expanded = true;
        }
        tree_->items.push_back(item);
        return static_cast<int32_t>(tree_->items.size()) - 1;
    }

    void Visited() {
        ++visited_;
        if (keepGoing_ && !keepGoing_(visited_))
            stopped_ = true;
    }

    GroupDatabase& db_;
    const ThreadTreeOptions& options_;
    const std::function<bool(int32_t)>& keepGoing_;
    ThreadTree* tree_;
    std::u16string filter_;
    std::vector<Reach> reach_;
    std::vector<rules::Verdict> verdicts_;  // by record number; empty: no rules in force
    int32_t walked_ = 0;
    int32_t visited_ = 0;
    bool stopped_ = false;
};

// The names the settings key holds for itself (settings_store.h).
constexpr std::u16string_view kSettingNames[] = {
    settings::kDatabasePath.name,
    settings::kLastOpenedGroup.name,
    settings::kLastReaderViewMode.name,
    settings::kLastSelectedTransport.name,
    settings::kCurrentVersion.name,
    settings::kTaskTimeout.name,
    settings::kDefaultEncoding.name,
    settings::kArticleSizeLimit.name,
    settings::kArticlesCountLimit.name,
    settings::kNntpReadTimeout.name,
    settings::kArticleDeadlineSeconds.name,
    settings::kArticleMaxBytes.name,
    settings::kConnectToWorkFirst.name,
    settings::kSendAllDuringSync.name,
    settings::kNotPackDuringSync.name,
    settings::kDeleteReadDuringPack.name,
    settings::kCarbonKeywords.name,
    settings::kContentTransferEncoding.name,
    settings::kReformatOutDisable.name,
    settings::kReformatOutWidth.name,
    settings::kReformatDisable.name,
    settings::kNoInitialsInQuote.name,
    settings::kNewArticleHello.name,
    settings::kReplyArticleHello.name,
    settings::kArticleBye.name,
    settings::kGroupReplyMode.name,
    settings::kReplyEmailHello.name,
    settings::kEmailBye.name,
    settings::kEmailReplyMode.name,
    settings::kLastUserName.name,
    settings::kLastUserEmail.name,
    settings::kLastServerName.name,
    settings::kMailAccount.name,
    settings::kSendmailCommand.name,
    settings::kFontSizeSmall.name,
    settings::kFontSizeMedium.name,
    settings::kFontSizeLarge.name,
    settings::kViewerFontSize.name,
    settings::kUseCleartype.name,
    settings::kHideVScroll.name,
    settings::kSaveBodyToDatabase.name,
    settings::kShowUnreadOnly.name,
    settings::kHideLocked.name,
    settings::kArtListViewMode.name,
    settings::kReaderLayoutCol1.name,
    settings::kReaderLayoutCol2.name,
    settings::kReaderLayoutRow1.name,
    settings::kReaderLayoutRow2.name,
    settings::kOutboxLayoutCol1.name,
    settings::kOutboxLayoutCol2.name,
    settings::kOutboxLayoutRow1.name,
    settings::kOutboxLayoutRow2.name,
    settings::kHostCount.name,
    settings::kOutboxBusy.name,
    settings::kStatAll.name,
    settings::kStatNew.name,
    settings::kStatLocked.name,
    settings::kStatPassive.name,
    settings::kStatCount.name,
    settings::kStatPersonal.name,
    settings::kStatOutbox.name,
    settings::kStatWatched.name,
    settings::kHttpProxy.name,
    settings::kUseHttpProxy.name,
    settings::kStart.name,
    settings::kTodayHwnd.name,
};

// "Host" followed by four digits, "-" and digits: a news server's value.
bool IsHostValueName(std::u16string_view folded) {
    constexpr std::u16string_view kPrefix = u"host";
    if (folded.size() < kPrefix.size() + 6 || folded.substr(0, kPrefix.size()) != kPrefix)
        return false;
    const std::u16string_view rest = folded.substr(kPrefix.size());
    for (size_t i = 0; i < 4; ++i) {
        if (rest[i] < u'0' || rest[i] > u'9')
            return false;
    }
    if (rest[4] != u'-')
        return false;
    for (size_t i = 5; i < rest.size(); ++i) {
        if (rest[i] < u'0' || rest[i] > u'9')
            return false;
    }
    return true;
}

bool OpenSettingsKey(platform::RegistryKey* key) {
    return key->Open(platform::RegistryRoot::kCurrentUser, settings::kSettingsKeyPath) ||
           key->Create(platform::RegistryRoot::kCurrentUser, settings::kSettingsKeyPath);
}

}  // namespace

bool BuildThreadTree(groupdb::GroupDatabase& db, const ThreadTreeOptions& options,
                     const std::function<bool(int32_t visited)>& keepGoing, ThreadTree* tree) {
    tree->items.clear();
    tree->complete = true;
    if (!db.IsOpen())
        return false;
    Builder builder(db, options, keepGoing, tree);
    if (options.flat)
        builder.Flat();
    else
        builder.Threaded();
    tree->complete = !builder.stopped();
    return true;
}

ArticleIcon IconOf(const groupdb::ArticleRecord& record) {
    if (record.IsDeleted())
        return ArticleIcon::kDeleted;
    if (record.IsLocked())
        return ArticleIcon::kLocked;
    if (record.IsRead())
        return ArticleIcon::kRead;
    if (record.HasFlag(groupdb::kArticleHasText))
        return ArticleIcon::kUnreadWithBody;
    return ArticleIcon::kUnreadNoBody;
}

std::u16string SenderDisplayName(std::u16string_view from) {
    std::u16string_view name = Trim(from.substr(0, from.find(u'<')));
    if (!name.empty() && name.front() == u'"') {
        name.remove_prefix(1);
        if (!name.empty() && name.back() == u'"')
            name.remove_suffix(1);
    }
    if (name.empty())
        name = from;
    return std::u16string(name.substr(0, kMaxDisplayName));
}

std::u16string ItemText(groupdb::GroupDatabase& db, int32_t record, bool flat) {
    if (!db.SelectByNumber(record))
        return std::u16string();
    std::u16string text;
    if (flat) {
        // The local time of the stored UTC date, as the threaded order uses it.
        const std::string key = message::FormatDate(db.current().time(), true);
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%.2s.%.2s %.2s:%.2s ", key.c_str() + 6,
                      key.c_str() + 4, key.c_str() + 8, key.c_str() + 10);
        text = platform::Utf8ToUtf16(buffer);
    }
    text += db.Subject();
    text += u" (";
    text += SenderDisplayName(db.Author());
    text += u")";
    return text;
}

int32_t ThreadPositionBitmap(const ThreadTree& tree, int32_t index, int32_t nextVisible,
                             int scale) {
    const size_t column = scale >= 2 ? 1 : 0;
    const auto& items = tree.items;
    if (index < 0 || static_cast<size_t>(index) >= items.size())
        return kLoneStartBitmap[column];
    const size_t at = static_cast<size_t>(index);
    const bool hasChildren = at + 1 < items.size() && items[at + 1].parent == index;
    if (items[at].parent < 0)
        return hasChildren ? kStartWithRepliesBitmap[column] : kLoneStartBitmap[column];
    // The next sibling follows the item's subtree (pre-order).
    bool hasNextSibling = false;
    for (size_t next = at + 1; next < items.size(); ++next) {
        if (items[next].depth <= items[at].depth) {
            hasNextSibling = items[next].parent == items[at].parent;
            break;
        }
    }
    const bool nextIsStart = nextVisible < 0 || static_cast<size_t>(nextVisible) >= items.size() ||
                             items[static_cast<size_t>(nextVisible)].parent < 0;
    if (!hasNextSibling && !hasChildren && nextIsStart)
        return kLastReplyBitmap[column];
    return kReplyBitmap[column];
}

bool IsReservedSettingsName(std::u16string_view name) {
    const std::u16string folded = platform::FoldCase(name);
    for (const std::u16string_view setting : kSettingNames) {
        if (platform::FoldCase(setting) == folded)
            return true;
    }
    return IsHostValueName(folded) || settings::IsMarkerName(name);
}

int32_t RememberedArticle(std::u16string_view baseName) {
    if (baseName.empty())
        return -1;
    platform::RegistryKey root;
    if (!OpenSettingsKey(&root))
        return -1;
    platform::RegistryKey sub;
    uint32_t value = 0;
    if (root.OpenSubKey(kLastArticlesKeyName, &sub) && sub.ReadDword(baseName, &value))
        return static_cast<int32_t>(value);

    // The old place: a DWORD named after the group in the settings key itself. A name the
    // settings key uses for itself is that setting's, never a remembered article.
    if (IsReservedSettingsName(baseName) || !root.ReadDword(baseName, &value))
        return -1;
    if (root.CreateSubKey(kLastArticlesKeyName, &sub) && sub.WriteDword(baseName, value))
        root.DeleteValue(baseName);
    return static_cast<int32_t>(value);
}

void RememberArticle(std::u16string_view baseName, int32_t record) {
    if (baseName.empty())
        return;
    platform::RegistryKey root;
    platform::RegistryKey sub;
    if (OpenSettingsKey(&root) && root.CreateSubKey(kLastArticlesKeyName, &sub))
        sub.WriteDword(baseName, static_cast<uint32_t>(record));
}

}  // namespace shell
