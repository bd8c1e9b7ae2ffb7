#include "reader/shell/resources.h"

#include "reader/shell/article_rules.h"

#include <map>

namespace shell {

bool IsReaderMode(int32_t m) {
    return m == mode::kSplit || m == mode::kArticle || m == mode::kThreadList;
}

bool IsComposerMode(int32_t m) {
    return m == mode::kReplyEmail || m == mode::kReplyGroup || m == mode::kNewArticle ||
           m == mode::kEditOutgoing;
}

bool IsOutgoingMode(int32_t m) {
    return m == mode::kOutbox || m == mode::kSent || m == mode::kDrafts || m == mode::kCarbons;
}

// The group list and the start page belong to none of the three groups, so they are named one by
// one. A mode added to one of the group tests counts as a screen mode here without further change.
bool IsScreenMode(int32_t m) {
    return IsReaderMode(m) || IsComposerMode(m) || IsOutgoingMode(m) || m == mode::kGroupList ||
           m == mode::kStartPage;
}

namespace {

const std::map<int32_t, std::u16string_view>& CommandTexts() {
    static const std::map<int32_t, std::u16string_view> texts = {
        {cmd::kReaderSplit, u"Reader - Split"},
        {cmd::kReaderArticles, u"Reader - Articles"},
        {cmd::kReaderText, u"Reader - Text"},
        {cmd::kFullScreen, u"Full Screen"},
        {cmd::kFontSmall, u"Small"},
        {cmd::kFontMedium, u"Medium"},
        {cmd::kFontLarge, u"Large"},
        {cmd::kToggleAutoformat, u"Toggle Autoformat"},
        {cmd::kReplyByEmail, u"Reply by E-mail"},
        {cmd::kReplyToGroup, u"Reply to Group"},
        {cmd::kPreviousArticle, u"Previous Article"},
        {cmd::kNextArticle, u"Next Article"},
        {cmd::kPost, u"Post"},
        {cmd::kDecline, u"Decline"},
        {cmd::kSaveToDrafts, u"Save to Drafts"},
        {cmd::kNewArticle, u"New Article"},
        {cmd::kSetFilter, u"Set Filter"},
        {cmd::kUnreadOnly, u"Unread Only"},
        {cmd::kSubscribe, u"Subscribe"},
        {cmd::kUnsubscribe, u"Unsubscribe"},
        {cmd::kSynchronizeAll, u"Synchronize All"},
        {cmd::kGroupListScreen, u"Group List"},
        {cmd::kOutboxScreen, u"Outbox"},
        {cmd::kSearch, u"Search..."},
        {cmd::kNextSearchResult, u"Next Search Result"},
        {cmd::kPreviousSearchResult, u"Previous Search Result"},
        {cmd::kDraftsScreen, u"Drafts"},
        {cmd::kSubscribeScreen, u"Subscribe"},
        {cmd::kLastReaderScreen, u"Reader"},
        {cmd::kSentScreen, u"Sent"},
        {cmd::kCarbonsScreen, u"Carbon Copies"},
        {cmd::kEdit, u"Edit"},
        {cmd::kDeleteSelected, u"Delete Selected"},
        {cmd::kDeleteAllOutgoing, u"Delete All"},
        {cmd::kSendAll, u"Send All"},
        {cmd::kSettings, u"Settings"},
        {cmd::kHelp, u"Help"},
        {cmd::kProperties, u"Properties"},
        {cmd::kSynchronizeGroup, u"Synchronize"},
        {cmd::kDeleteRead, u"Delete Read"},
        {cmd::kPackGroup, u"Pack Database"},
        {cmd::kPackDatabase, u"Pack Database"},
        {cmd::kGroupProperties, u"Properties"},
        {cmd::kMarkAllRead, u"Mark all as Read"},
        {cmd::kMarkAllUnread, u"Mark all as Unread"},
        {cmd::kTogglePassive, u"Toggle Passive"},
        {cmd::kPackOutgoing, u"Pack Database"},
        {cmd::kSaveToFile, u"Save to File"},
        {cmd::kReturnToGroups, u"Return to Groups"},
        {cmd::kToggleStructured, u"Toggle Structured View"},
        {cmd::kToggleLocked, u"Toggle Locked Articles Screen"},
        {cmd::kDeleteAllArticles, u"Delete All"},
        {cmd::kToggleLocking, u"Toggle Locking"},
        {cmd::kMarkThreadRead, u"Mark Thread as Read"},
        {cmd::kMarkThreadUnread, u"Mark Thread as Unread"},
        {cmd::kToggleReadMark, u"Toggle Read Mark"},
        {cmd::kDeleteArticle, u"Delete Article"},
        {cmd::kDeleteThread, u"Delete Thread"},
        {cmd::kIgnoreAuthor, u"Ignore this Author"},
        {cmd::kIgnoreThread, u"Ignore this Thread"},
        {cmd::kWatchThread, u"Watch this Thread"},
        {cmd::kIgnoredView, u"Ignored Articles"},
        {cmd::kCopy, u"Copy"},
        {cmd::kCut, u"Cut"},
        {cmd::kPaste, u"Paste"},
        {cmd::kClear, u"Clear"},
        {cmd::kSelectAll, u"Select All"},
        {cmd::kUndo, u"Undo"},
        {cmd::kAbout, u"About"},
        {cmd::kExit, u"Exit"},
    };
    return texts;
}

// The pages. Pictures are named by the built-in names the page host serves.
constexpr std::u16string_view kStartPageHtml =
    u"<html><body style=\"margin:0\">"
    u"<img src=\"background-full.jpg\" width=\"100%\"></body></html>";

// The About page comes in three pieces that form one document only when joined in number order:
// this one opens the body, and kAbout3 closes it. The awards and thanks pieces follow the same
// pattern.
constexpr std::u16string_view kAbout1 =
    u"<html><body style=\"margin:4px\"><table width=\"100%\" cellspacing=\"0\" "
    u"cellpadding=\"4\"><tr><td bgcolor=\"#2a4d7a\"><img src=\"moog.gif\" align=\"left\">"
    u"<font color=\"#ffffff\"><b>Pelorin</b><br>Offline news and feed reader</font>"
    u"</td></tr></table>";
// The two placeholders look alike, so the values go by order: the version text first, then the
// text of the second paragraph.
constexpr std::u16string_view kAbout2 = u"<p><b>Version %s</b></p><p>%s</p>";
// The link targets have to match the spellings listed at PageLink, because a target that is not
// recognised there counts as external and would no longer switch pages.
constexpr std::u16string_view kAbout3 =
    u"<p>This copy is used by <b>%s</b>.</p>"
    u"<p align=\"center\"><big><a href=\"#ok\">&nbsp;&nbsp;Ok&nbsp;&nbsp;</a> &nbsp; "
    u"<a href=\"#awards\">&nbsp;More&nbsp;</a></big></p>"
    u"</body></html>";

constexpr std::u16string_view kAwards1 =
    u"<html><body style=\"margin:4px\"><h3>Pelorin</h3>"
    u"<p><img src=\"award.gif\" align=\"left\">Made for people who read news where the "
    u"network comes and goes: on the train, in the field, on a small screen.</p>";
constexpr std::u16string_view kAwards2 =
    u"<p><img src=\"trademark.gif\" align=\"left\">Every group is a database of its own on "
    u"the device; nothing needs the network to be read.</p>";
// The links form a ring: About leads to "#awards", this page to "#thanx", and the thanks page back
// to "#about". Each of the three also offers "#ok" to leave.
constexpr std::u16string_view kAwards3 =
    u"<p align=\"center\"><big><a href=\"#thanx\">&nbsp;More&nbsp;</a> &nbsp; "
    u"<a href=\"#ok\">&nbsp;&nbsp;Ok&nbsp;&nbsp;</a></big></p>"
    u"</body></html>";

constexpr std::u16string_view kThanks1 =
    u"<html><body style=\"margin:4px\"><h3>Thanks</h3>"
    u"<p>To everyone who runs a news server, publishes a feed, or answers a question in a "
    u"group.</p>";
constexpr std::u16string_view kThanks2 =
    u"<p>To the people who tried the early builds and told us what was wrong.</p>";
constexpr std::u16string_view kThanks3 =
    u"<p>To the authors of the free libraries this program is built on.</p>";
// The closing piece of the thanks page. Its number, 65029, does not follow the other three pieces,
// so code that counts up from kThanks1 must fetch this one separately.
constexpr std::u16string_view kThanks4 =
    u"<p align=\"center\"><big><a href=\"#about\">&nbsp;Back&nbsp;</a> &nbsp; "
    u"<a href=\"#ok\">&nbsp;&nbsp;Ok&nbsp;&nbsp;</a></big></p>"
    u"</body></html>";

// The banner: the title over the transport's name.
constexpr std::u16string_view kBannerSmall =
    u"<html><body style=\"margin:0\" background=\"background-1.jpg\">"
    u"<table width=\"100%\" cellpadding=\"2\" cellspacing=\"0\"><tr><td>"
    u"<b>%s</b><br><small>%s</small></td></tr></table></body></html>";
// Takes the same two values in the same order as kBannerSmall, so one filling routine can serve
// both. The "100%" of the table width is plain text and must survive the filling; only "%s" is a
// placeholder.
constexpr std::u16string_view kBannerLarge =
    u"<html><body style=\"margin:0\" background=\"background-2.jpg\">"
    u"<table width=\"100%\" cellpadding=\"4\" cellspacing=\"0\"><tr><td>"
    u"<b>%s</b><br><small>%s</small></td></tr></table></body></html>";

// Numbers must stay unique, since a map built from a list keeps one entry per key and drops a
// duplicate without notice. The ranges leave no room to grow: kThanks1 + 3 would be 65022, which
// is kBuild, hence the separate 65029, and kAbout1 + 3 would be 65026, which is kAwards1.
const std::map<int32_t, std::u16string_view>& Strings() {
    static const std::map<int32_t, std::u16string_view> strings = {
        {str::kKeyName, u"Pelorin2004"},
        {str::kVersion, u"3.3"},
        {str::kCredits, u"An offline reader for newsgroups and feeds."},
        {str::kStartPage, kStartPageHtml},
        {str::kThanks1, kThanks1},
        {str::kThanks1 + 1, kThanks2},
        {str::kThanks1 + 2, kThanks3},
        {65029, kThanks4},
        {str::kBuild, u"3.3.0.11"},
        {str::kAbout1, kAbout1},
        {str::kAbout1 + 1, kAbout2},
        {str::kAbout1 + 2, kAbout3},
        {str::kAwards1, kAwards1},
        {str::kAwards1 + 1, kAwards2},
        {str::kAwards1 + 2, kAwards3},
        {str::kBannerLarge, kBannerLarge},
        {str::kBannerSmall, kBannerSmall},
        {str::kSubscribedGroups, u"Subscribed Groups"},
    };
    return strings;
}

// The text is fetched when the item is built, and a command missing from CommandTexts gives an
// item with an empty text.
MenuItem Item(int32_t command) {
    MenuItem item;
    item.command = command;
    item.text = CommandText(command);
    return item;
}

// An item whose menu text differs from the command's string (its tooltip).
MenuItem Item(int32_t command, std::u16string_view text) {
    // MenuItem keeps only a view of the text, and the menus live in statics, so the text passed
    // here must last as long as the program does. The callers pass literals.
    MenuItem item;
    item.command = command;
    item.text = text;
    return item;
}

// A default item has command 0 and no submenu, and that combination is what marks a separator.
MenuItem Separator() {
    return MenuItem();
}

// The command stays 0, so only a filled submenu tells this item from a separator. An empty list
// passed here would produce an item that reads as a separator with a text.
MenuItem Submenu(std::u16string_view text, std::vector<MenuItem> items) {
    MenuItem item;
    item.text = text;
    item.submenu = std::move(items);
    return item;
}

// Shared by the reader, group list and outgoing menus, so a screen added here appears in all
// three. Each call builds a new vector that the menu then owns.
std::vector<MenuItem> ScreenItems() {
    return {Item(cmd::kGroupListScreen), Item(cmd::kReaderSplit),  Item(cmd::kReaderArticles),
            Item(cmd::kReaderText),      Item(cmd::kOutboxScreen), Item(cmd::kSentScreen),
            Item(cmd::kDraftsScreen),    Item(cmd::kCarbonsScreen)};
}

MenuItem FontMenu() {
    return Submenu(u"Font", {Item(cmd::kFontSmall), Item(cmd::kFontMedium), Item(cmd::kFontLarge)});
}

// Starts with its own separator, so the part placed before it must not end with one, or two
// separators would stand together.
std::vector<MenuItem> Ending() {
    return {Separator(), Item(cmd::kSettings), Item(cmd::kHelp), Item(cmd::kAbout),
            Item(cmd::kExit)};
}

// Takes the parts by value because it moves the items out of them. An empty part adds nothing,
// which lets the menu builders leave out a whole group by passing an empty vector.
std::vector<MenuItem> Join(std::vector<std::vector<MenuItem>> parts) {
    std::vector<MenuItem> all;
    for (auto& part : parts)
        for (auto& item : part)
            all.push_back(std::move(item));
    return all;
}

std::vector<MenuItem> ReaderMenu(bool posting) {
    std::vector<MenuItem> writing;
    if (posting) {
        writing = {Separator(), Item(cmd::kNewArticle), Item(cmd::kReplyToGroup),
                   Item(cmd::kReplyByEmail)};
    }
    return Join({{Submenu(u"Screen", ScreenItems()), Item(cmd::kFullScreen)},
                 writing,
                 {Separator(), Item(cmd::kSearch), Item(cmd::kNextSearchResult),
                  Item(cmd::kPreviousSearchResult), Separator(), Item(cmd::kSetFilter),
                  Item(cmd::kUnreadOnly), Item(cmd::kToggleStructured),
                  Item(cmd::kToggleLocked, u"Toggle Locked Articles View"),
                  Item(cmd::kToggleAutoformat), FontMenu(), Separator(), Item(cmd::kSaveToFile),
                  Item(cmd::kProperties), Item(cmd::kSubscribe)},
                 Ending()});
}

std::vector<MenuItem> GroupListMenu() {
    return Join({{Item(cmd::kSynchronizeAll), Item(cmd::kSendAll), Item(cmd::kPackDatabase),
                  Separator(), Item(cmd::kSubscribe), Item(cmd::kSearch), Separator(),
                  Submenu(u"Screen", ScreenItems()), Item(cmd::kFullScreen)},
                 Ending()});
}

std::vector<MenuItem> ComposerMenu(bool drafts) {
    std::vector<MenuItem> items = {Item(cmd::kPost)};
    if (drafts)
        items.push_back(Item(cmd::kSaveToDrafts));
    items.push_back(Item(cmd::kDecline));
    items.push_back(Separator());
    for (int32_t c : {cmd::kUndo, cmd::kCut, cmd::kCopy, cmd::kPaste, cmd::kClear, cmd::kSelectAll})
        items.push_back(Item(c));
    items.push_back(Separator());
    items.push_back(Item(cmd::kSettings));
    items.push_back(Item(cmd::kHelp));
    return items;
}

// `m` is a mode, not a menu number, and `posting` is read only for carbon copies. For the outbox,
// sent and drafts modes it makes no difference.
std::vector<MenuItem> OutgoingMenu(int32_t m, bool posting) {
    std::vector<MenuItem> own;
    if (m == mode::kCarbons) {
        // Without posting `own` stays empty. The separator after Full Screen then leads straight
        // to Delete Selected, which is why the separator between the two groups belongs to the end
        // of `own` and not to the start of `deletes`.
        if (posting) {
            own = {Item(cmd::kNewArticle), Item(cmd::kReplyToGroup), Item(cmd::kReplyByEmail),
                   Separator()};
        }
    } else {
        // Edit is offered in the three modes other than carbon copies, and Send All joins it only
        // in the outbox.
        own = {Item(cmd::kEdit)};
        if (m == mode::kOutbox)
            own.push_back(Item(cmd::kSendAll));
        own.push_back(Separator());
    }
    // Only carbon copies are ever read: "Delete Read" is theirs alone.
    std::vector<MenuItem> deletes = {Item(cmd::kDeleteSelected)};
    if (m == mode::kCarbons)
        deletes.push_back(Item(cmd::kDeleteRead));
    deletes.push_back(Item(cmd::kDeleteAllOutgoing));
    // The first part ends with a separator and a filled `own` does too, so `deletes` has one
    // before it in either case. Pack Database follows the delete commands without a gap, as part
    // of their group.
    return Join({{Submenu(u"Screen", ScreenItems()), Item(cmd::kFullScreen), Separator()},
                 own,
                 deletes,
                 {Item(cmd::kPackOutgoing), Separator(), Item(cmd::kToggleAutoformat), FontMenu()},
                 Ending()});
}

// The keys are the menu numbers that MenuOfMode answers. Menu 180 is built with mode 176, not 180:
// OutgoingMenu compares its argument with kCarbons, so 180 would get Edit and lose Delete Read.
// Menus 181, 182 and 179 are the reader menu without its writing commands.
const std::map<int32_t, std::vector<MenuItem>>& Menus() {
    static const std::map<int32_t, std::vector<MenuItem>> menus = {
        {128, ReaderMenu(true)},         {150, ReaderMenu(true)},
        {151, ReaderMenu(true)},         {181, ReaderMenu(false)},
        {182, ReaderMenu(false)},        {179, ReaderMenu(false)},
        {152, GroupListMenu()},          {178, GroupListMenu()},
        {149, ComposerMenu(false)},      {155, ComposerMenu(true)},
        {156, ComposerMenu(true)},       {177, ComposerMenu(true)},
        {161, OutgoingMenu(161, true)},  {162, OutgoingMenu(162, true)},
        {175, OutgoingMenu(175, true)},  {176, OutgoingMenu(176, true)},
        {180, OutgoingMenu(176, false)},
    };
    return menus;
}

}  // namespace

// The returned view points at a literal, so it stays valid after the call and is never tied to the
// map's lifetime.
std::u16string_view CommandText(int32_t command) {
    const auto& texts = CommandTexts();
    const auto it = texts.find(command);
    return it == texts.end() ? std::u16string_view() : it->second;
}

// Hands out the raw text: page templates still contain their "%s", and pages made of several
// pieces come one piece per number.
std::u16string_view StringResource(int32_t id) {
    const auto& strings = Strings();
    const auto it = strings.find(id);
    return it == strings.end() ? std::u16string_view() : it->second;
}

const std::vector<MenuItem>& ToolsMenu(int32_t menu) {
    // The function returns a reference, so a miss needs an object that outlives the call. The 0
    // that MenuOfMode gives for the start page ends up here and yields an empty menu.
    static const std::vector<MenuItem> none;
    const auto& menus = Menus();
    const auto it = menus.find(menu);
    return it == menus.end() ? none : it->second;
}

const std::vector<MenuItem>& PopupMenu(Popup popup) {
    static const std::vector<MenuItem> modePopup = {Item(cmd::kGroupListScreen),
                                                    Item(cmd::kLastReaderScreen),
                                                    Item(cmd::kReaderSplit),
                                                    Item(cmd::kReaderArticles),
                                                    Item(cmd::kReaderText),
                                                    Separator(),
                                                    Item(cmd::kOutboxScreen),
                                                    Item(cmd::kSentScreen),
                                                    Item(cmd::kDraftsScreen),
                                                    Item(cmd::kCarbonsScreen),
                                                    Separator(),
                                                    Item(cmd::kSubscribeScreen),
                                                    Item(cmd::kFullScreen)};
    static const std::vector<MenuItem> groupPopup = {Item(cmd::kSynchronizeGroup),
                                                     Item(cmd::kDeleteAllArticles),
                                                     Item(cmd::kPackGroup),
                                                     Item(cmd::kUnsubscribe),
                                                     Separator(),
                                                     Item(cmd::kMarkAllRead),
                                                     Item(cmd::kMarkAllUnread),
                                                     Item(cmd::kTogglePassive),
                                                     Separator(),
                                                     Item(cmd::kGroupProperties)};
    static const std::vector<MenuItem> articlePopup = {Item(cmd::kToggleLocking),
                                                       Item(cmd::kToggleReadMark),
                                                       Item(cmd::kMarkThreadRead),
                                                       Item(cmd::kMarkThreadUnread),
                                                       Separator(),
                                                       Item(cmd::kDeleteArticle),
                                                       Item(cmd::kDeleteThread),
                                                       Separator(),
                                                       Item(cmd::kIgnoreAuthor),
                                                       Item(cmd::kIgnoreThread),
                                                       Item(cmd::kWatchThread),
                                                       Item(cmd::kIgnoredView),
                                                       Separator(),
                                                       Item(cmd::kSaveToFile),
                                                       Item(cmd::kProperties, u"Group Properties"),
                                                       Item(cmd::kToggleStructured)};
    static const std::vector<MenuItem> editPopup = {Item(cmd::kCopy),      Item(cmd::kCut),
                                                    Item(cmd::kPaste),     Item(cmd::kClear),
                                                    Item(cmd::kSelectAll), Item(cmd::kUndo)};
    switch (popup) {
        case Popup::kMode:
            return modePopup;
        case Popup::kEdit:
            return editPopup;
        case Popup::kGroupList:
            return groupPopup;
        case Popup::kArticles:
            break;
    }
    return articlePopup;
}

// The order of the tests matters: the group list is settled before posting is looked at, so its
// menu depends on the number of transports alone.
int32_t MenuOfMode(int32_t m, bool postingEnabled, int transportCount) {
    if (m == mode::kStartPage || m == mode::kSubscribe)
        return 0;
    // With 0 or 1 transports there is nothing to choose between, so the answer is 178; from 2 on
    // it is 152, the one menu with the Transport button.
    if (m == mode::kGroupList)
        return transportCount < 2 ? 178 : 152;
    // Only the three reader modes and carbon copies have a variant without posting. The outbox,
    // for example, falls through the default and keeps its own number even when posting is off.
    if (!postingEnabled) {
        switch (m) {
            case mode::kSplit:
                return 181;
            case mode::kArticle:
                return 182;
            case mode::kThreadList:
                return 179;
            case mode::kCarbons:
                return 180;
            default:
                break;
        }
    }
    // The mode number doubles as the menu number. No check is made, so an unknown mode comes back
    // unchanged, and ToolsMenu then answers with an empty list.
    return m;
}

// Takes the result of MenuOfMode, not a mode: the group list mode is answered with 178 when there
// are fewer than two transports, and the button is then absent.
bool HasTransportMenu(int32_t menu) {
    return menu == 152;
}

// Expects the mode, not the menu number. The variants 178 to 182 have no entry, so passing one of
// them gives an empty strip. Posting plays no part here: the strip of mode 128 lists New Article
// and both replies whatever the transport allows.
const std::vector<int32_t>& StripOfMode(int32_t m) {
    using namespace cmd;
    // 0 can serve as the gap mark because the command numbers start far above it, at 32771. The
    // strips are kept apart from the menus, so a command added to a menu does not appear here by
    // itself.
    static const std::map<int32_t, std::vector<int32_t>> strips = {
        {128,
         {kReturnToGroups, 0, kNewArticle, kReplyByEmail, kReplyToGroup, kToggleAutoformat,
          kSetFilter, kUnreadOnly, kToggleStructured, kToggleLocked}},
        {150,
         {kReturnToGroups, kPreviousArticle, kNextArticle, 0, kNewArticle, kReplyByEmail,
          kReplyToGroup, kToggleAutoformat, kSetFilter, kUnreadOnly, kToggleLocked}},
        {151,
         {kReturnToGroups, 0, kNewArticle, kSetFilter, kUnreadOnly, 0, kToggleStructured,
          kToggleLocked}},
        {152, {kSynchronizeAll, kSendAll, kPackDatabase, 0, kSubscribe}},
        {149, {kPost, 0, kDecline}},
        {155, {kPost, kSaveToDrafts, 0, kDecline}},
        {156, {kPost, kSaveToDrafts, 0, kDecline}},
        {177, {kPost, kSaveToDrafts, 0, kDecline}},
        {161,
         {kReturnToGroups, 0, kSendAll, kEdit, kToggleAutoformat, 0, kDeleteSelected,
          kDeleteAllOutgoing}},
        {162,
         {kReturnToGroups, 0, kEdit, kToggleAutoformat, 0, kDeleteSelected, kDeleteAllOutgoing}},
        {175,
         {kReturnToGroups, 0, kEdit, kToggleAutoformat, 0, kDeleteSelected, kDeleteAllOutgoing}},
        {176,
         {kReturnToGroups, kReplyByEmail, kReplyToGroup, kToggleAutoformat, kDeleteSelected,
          kDeleteRead, kDeleteAllOutgoing}},
    };
    static const std::vector<int32_t> none;
    const auto it = strips.find(m);
    return it == strips.end() ? none : it->second;
}

// The four composer modes share one anchor, while each of the other modes listed has its own.
std::u16string_view HelpAnchorOfMode(int32_t m) {
    switch (m) {
        case mode::kSplit:
            return u"file:Pelorin3.htm#splitview";
        case mode::kArticle:
            return u"file:Pelorin3.htm#read";
        case mode::kThreadList:
            return u"file:Pelorin3.htm#articles";
        case mode::kGroupList:
            return u"file:Pelorin3.htm#subscrlist";
        case mode::kReplyEmail:
        case mode::kReplyGroup:
        case mode::kNewArticle:
        case mode::kEditOutgoing:
            return u"file:Pelorin3.htm#write";
        case mode::kOutbox:
            return u"file:Pelorin3.htm#outbox";
        case mode::kSent:
            return u"file:Pelorin3.htm#sentitems";
        case mode::kDrafts:
            return u"file:Pelorin3.htm#drafts";
        case mode::kCarbons:
            return u"file:Pelorin3.htm#carbons";
        // The start page and the subscribe mode end up here along with unknown numbers, so a
        // caller has to be ready for an empty anchor.
        default:
            return std::u16string_view();
    }
}

}  // namespace shell
