// The reader's resources by number: screen modes, commands and their texts, menus, pop-ups,
// button strips, help anchors and the string table. Plain tables in code; the window shows
// them, tests drive the window by these numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "reader/keymap/screen_modes.h"

namespace shell {

// The screen modes are the key map's (it distinguishes them); the shell names them as its own.
namespace mode = keymap::mode;

bool IsReaderMode(int32_t mode);    // 128, 150, 151
bool IsComposerMode(int32_t mode);  // 149, 155, 156, 177
bool IsOutgoingMode(int32_t mode);  // 161, 162, 175, 176
// One of the modes a window can show (the transient subscribe mode is not one).
bool IsScreenMode(int32_t mode);

// ---- Commands -------------------------------------------------------------------------------
namespace cmd {
inline constexpr int32_t kToggleGroupList = 32771;
inline constexpr int32_t kReaderSplit = 32775;
inline constexpr int32_t kReaderArticles = 32776;
inline constexpr int32_t kReaderText = 32777;
inline constexpr int32_t kFullScreen = 32778;
inline constexpr int32_t kFontSmall = 32788;
inline constexpr int32_t kFontMedium = 32789;
inline constexpr int32_t kFontLarge = 32790;
inline constexpr int32_t kToggleAutoformat = 32792;
inline constexpr int32_t kReplyByEmail = 32793;
inline constexpr int32_t kReplyToGroup = 32794;
inline constexpr int32_t kPreviousArticle = 32795;
inline constexpr int32_t kNextArticle = 32796;
inline constexpr int32_t kPost = 32797;
inline constexpr int32_t kDecline = 32798;
inline constexpr int32_t kSaveToDrafts = 32799;
inline constexpr int32_t kNewArticle = 32800;
inline constexpr int32_t kSetFilter = 32801;
inline constexpr int32_t kUnreadOnly = 32802;
inline constexpr int32_t kSubscribe = 32806;
inline constexpr int32_t kUnsubscribe = 32807;
inline constexpr int32_t kSynchronizeAll = 32809;
inline constexpr int32_t kGroupListScreen = 32814;
inline constexpr int32_t kOutboxScreen = 32815;
inline constexpr int32_t kDraftsScreen = 32816;
inline constexpr int32_t kSubscribeScreen = 32818;
inline constexpr int32_t kFromBrowser = 32819;
inline constexpr int32_t kLastReaderScreen = 32822;
inline constexpr int32_t kSentScreen = 32823;
inline constexpr int32_t kCarbonsScreen = 32824;
inline constexpr int32_t kEdit = 32834;
inline constexpr int32_t kDeleteSelected = 32835;
inline constexpr int32_t kDeleteAllOutgoing = 32838;
inline constexpr int32_t kSendAll = 32846;
inline constexpr int32_t kSettings = 32849;
inline constexpr int32_t kHelp = 32850;
inline constexpr int32_t kProperties = 32851;
inline constexpr int32_t kSynchronizeGroup = 32856;
inline constexpr int32_t kDeleteRead = 32869;
inline constexpr int32_t kPackGroup = 32879;
inline constexpr int32_t kPackDatabase = 32880;
inline constexpr int32_t kGroupProperties = 32881;
inline constexpr int32_t kMarkAllRead = 32882;
inline constexpr int32_t kMarkAllUnread = 32883;
inline constexpr int32_t kTogglePassive = 32884;
inline constexpr int32_t kPackOutgoing = 32895;
inline constexpr int32_t kSaveToFile = 32896;
inline constexpr int32_t kTransportFirst = 32907;  // 32907 + index selects transport index
inline constexpr int32_t kTransportLast = 32916;
inline constexpr int32_t kReturnToGroups = 32919;
inline constexpr int32_t kToggleStructured = 32923;
inline constexpr int32_t kToggleLocked = 32934;
inline constexpr int32_t kDeleteAllArticles = 32943;
// The "arts" pop-up of the thread tree.
inline constexpr int32_t kToggleLocking = 32890;
inline constexpr int32_t kMarkThreadRead = 32891;
inline constexpr int32_t kMarkThreadUnread = 32892;
inline constexpr int32_t kToggleReadMark = 32894;
inline constexpr int32_t kDeleteArticle = 32941;
inline constexpr int32_t kDeleteThread = 32942;
inline constexpr int32_t kCopy = 57634;
inline constexpr int32_t kCut = 57635;
inline constexpr int32_t kPaste = 57637;
inline constexpr int32_t kClear = 57632;
inline constexpr int32_t kSelectAll = 32786;
inline constexpr int32_t kUndo = 57643;
inline constexpr int32_t kAbout = 57664;
inline constexpr int32_t kExit = 57665;
// The search over every group and walking its matches (beyond the handheld's commands).
inline constexpr int32_t kSearch = 33100;
inline constexpr int32_t kNextSearchResult = 33101;
inline constexpr int32_t kPreviousSearchResult = 33102;
}  // namespace cmd

// The text of a command (menu item and tooltip), from the string table; empty when the
// command has none.
std::u16string_view CommandText(int32_t command);

// ---- String table ----------------------------------------------------------------------------
namespace str {
inline constexpr int32_t kKeyName = 65008;           // "Pelorin2004"
inline constexpr int32_t kVersion = 65009;           // "3.3"
inline constexpr int32_t kCredits = 65015;           // the About page's credits line
inline constexpr int32_t kStartPage = 65016;         // the start page
inline constexpr int32_t kThanks1 = 65019;           // 65019, 65020, 65021, 65029: thanks page
inline constexpr int32_t kBuild = 65022;             // "3.3.0.11"
inline constexpr int32_t kAbout1 = 65023;            // 65023, 65024, 65025: About page template
inline constexpr int32_t kAwards1 = 65026;           // 65026, 65027, 65028: awards page
inline constexpr int32_t kBannerLarge = 65030;       // banner template at scale 2
inline constexpr int32_t kBannerSmall = 65031;       // banner template at scale 1
inline constexpr int32_t kSubscribedGroups = 65100;  // "Subscribed Groups"
}  // namespace str

// A text of the string table; empty for an unknown number.
std::u16string_view StringResource(int32_t id);

// ---- Menus, pop-ups and strips ---------------------------------------------------------------

struct MenuItem {
    int32_t command = 0;            // 0: a separator, or a submenu when `submenu` is set
    std::u16string_view text;       // the item's text (the command's when empty)
    std::vector<MenuItem> submenu;  // items of a submenu
};

// The "Tools" menu of a menu resource (the mode's menu number, or its variant without
// posting, or 178). Empty for an unknown number.
const std::vector<MenuItem>& ToolsMenu(int32_t menu);

// Pop-ups of menu 141.
// kEdit: the edit fields' pop-up ("2"): Copy, Cut, Paste, Clear, Select All, Undo.
enum class Popup { kMode, kGroupList, kArticles, kEdit };
const std::vector<MenuItem>& PopupMenu(Popup popup);

// The menu a mode shows: its own number, the variant without posting when the transport does
// not post, 178 for the group list with fewer than two transports. Mode 153 keeps the bar it
// had: 0 is answered for it.
int32_t MenuOfMode(int32_t mode, bool postingEnabled, int transportCount);
// Whether the menu bar of that menu has the "Transport" menu button.
bool HasTransportMenu(int32_t menu);

// The strip buttons of a mode in order; 0 marks a gap. Empty for modes without a strip.
const std::vector<int32_t>& StripOfMode(int32_t mode);

// The help anchor of a mode ("file:Pelorin3.htm#subscrlist"); empty when the mode has none.
std::u16string_view HelpAnchorOfMode(int32_t mode);

}  // namespace shell
