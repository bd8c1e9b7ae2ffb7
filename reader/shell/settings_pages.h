// The settings sheet's pages without their widgets: what each page shows of the settings store,
// the checks OK makes, what OK stores, and the texts the sheet says. The sheet (reader/ui) shows
// these values in its controls and hands them back.
//
// A page loads its values when it is first shown and stores them on OK only when it was shown;
// values that a page shows by their defaults (an empty template, a width or font size of 0, a
// DefaultEncoding of 0) are stored as shown, so they become explicit. Numbers are handed over
// as typed and checked here before anything is stored.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reader/keymap/key_map.h"
#include "shared/settings/database_folder.h"
#include "shared/settings/settings_store.h"

namespace shell {

// The pages in sheet order.
// kRules: the kill and watch rules (beyond the handheld's eight pages).
enum class SettingsPage { kUser, kFormat, kMisc, kGroup, kEmail, kWords, kKeys, kFont, kRules };
inline constexpr size_t kSettingsPageCount = 9;

struct SettingsPageInfo {
    SettingsPage page;
    int32_t dialog;  // the page's dialog number
    std::u16string_view caption;
};
const std::array<SettingsPageInfo, kSettingsPageCount>& SettingsPages();
const SettingsPageInfo& SettingsPageOf(SettingsPage page);

inline constexpr char16_t kSettingsCaption[] = u"Settings";
inline constexpr char16_t kSettingsHelpLink[] = u"file:Pelorin3.htm#settings";
// The template editor's caption.
inline constexpr char16_t kTemplateEditorCaption[] = u"Misc";

// Why OK cannot store: the page to show, the field to put the caret in (the page's own
// numbering, see each page) and the text to say.
struct SettingsRefusal {
    SettingsPage page;
    int field = 0;
    std::u16string text;
};

// Line breaks as the settings keep them: CR LF and lone CR become LF; nothing else changes.
std::u16string WithLf(std::u16string_view text);

// A whole number made of digits only (no sign, no spaces); nullopt otherwise or when too long.
std::optional<int32_t> ParseNumber(std::u16string_view text);

// ---- User (190) ----
struct UserValues {
    std::u16string name;   // LastUserName
    std::u16string email;  // LastUserEmail

    void Load(const settings::SettingsStore& store);
    // Each on one line (line breaks would end up in the headers of every article), trimmed.
    void Store(settings::SettingsStore& store) const;
};

// ---- Format (180) ----
struct FormatValues {
    // Into the charset table (message::CharsetAt); -1 when no entry has the stored code page:
    // then OK leaves DefaultEncoding as it was.
    int charsetIndex = -1;
    bool reformat = true;          // the inverse of ReformatOutDisable
    std::u16string width;          // ReformatOutWidth as typed; field 0
    bool hideScrollbar = false;    // HideVScroll
    int32_t transferEncoding = 0;  // ContentTransferEncoding 0, 1, 2; -1: none chosen, kept
    bool sendFlowed = false;       // SendFlowed

    void Load(const settings::SettingsStore& store);
    // The width counts only while reformatting is on (its field is disabled otherwise).
    std::optional<SettingsRefusal> Check() const;
    void Store(settings::SettingsStore& store) const;
};
inline constexpr int32_t kMinReformatWidth = 20;
inline constexpr int32_t kMaxReformatWidth = 200;

// ---- Misc (179) ----
struct MiscValues {
    std::u16string folder;    // the database folder; field 0
    std::u16string articles;  // ArticlesCountLimit as typed; field 1
    bool sendAllDuringSync = false;
    bool packDuringSync = true;  // the inverse of NotPackDuringSync
    bool deleteReadDuringPack = false;
    bool connectToWorkFirst = false;

    void Load(settings::SettingsStore& store);
    std::optional<SettingsRefusal> Check() const;
    // The five settings besides the folder.
    void Store(settings::SettingsStore& store) const;
    // Whether the folder field differs from the current database folder (exact comparison):
    // then the database is to move.
    bool FolderChanged(settings::SettingsStore& store) const;
};
inline constexpr int32_t kMinArticlesPerSession = 1;
inline constexpr int32_t kMaxArticlesPerSession = 99999;

// The "..." button's menu: "Main Memory", then one item per storage card (at most seven).
struct LocationChoice {
    int32_t command;
    std::u16string text;
    std::u16string folder;  // what the choice puts into the folder field
};
inline constexpr int32_t kMainMemoryCommand = 32871;
inline constexpr size_t kMaxStorageCards = 7;
std::vector<LocationChoice> LocationChoices();

// What the page says about a move of the database (the caption is the move question's).
inline constexpr char16_t kPathOnlyFromGroupList[] =
    u"You can change database path only from Group List mode. Path changes can not be applied.";
inline constexpr char16_t kPathWarningCaption[] = u"Warning";
struct [[nodiscard]] MoveReport {
    std::u16string text;
    bool failed = false;  // an exclamation rather than an information
};
// Empty text for kUnchanged.
MoveReport DescribeMove(const settings::MoveDatabaseResult& result, std::u16string_view oldFolder,
                        std::u16string_view newFolder);

// ---- Group (181) and E-mail (182) ----
// The reply modes the Group and E-mail pages offer (GroupReplyMode, EmailReplyMode 0 to 3).
inline constexpr int32_t kReplyModeCount = 4;

struct GroupValues {
    // Shown with their default texts when empty; stored as typed, with LF line ends.
    std::u16string newHello;    // NewArticleHello
    std::u16string replyHello;  // ReplyArticleHello
    std::u16string bye;         // ArticleBye
    // GroupReplyMode 0 copy, 1 quote, 2 none, 3 quote and write below; -1: none chosen, kept
    int32_t replyMode = 0;
    bool initials = true;  // the inverse of NoInitialsInQuote

    void Load(const settings::SettingsStore& store);
    void Store(settings::SettingsStore& store) const;
    // "Initials" can be chosen only while the original is quoted.
    bool InitialsAvailable() const { return replyMode == 1 || replyMode == 3; }
};

struct EmailValues {
    std::u16string replyHello;       // ReplyEmailHello
    std::u16string bye;              // EmailBye
    int32_t replyMode = 0;           // EmailReplyMode, as on the Group page
    std::u16string mailAccount;      // MailAccount: the mail store's account folder
    std::u16string sendmailCommand;  // SendmailCommand: empty for none

    void Load(const settings::SettingsStore& store);
    void Store(settings::SettingsStore& store) const;
};

// ---- Words (188) ----
struct WordsValues {
    std::u16string keywords;  // CarbonKeywords, one per line, as typed (LF line ends)

    void Load(const settings::SettingsStore& store);
    void Store(settings::SettingsStore& store) const;
};

// ---- Font (193) ----
struct FontValues {
    // FontSizeSmall, FontSizeMedium, FontSizeLarge as typed (11, 13, 15 shown for 0); fields
    // 0, 1, 2.
    std::array<std::u16string, 3> sizes;
    bool cleartype = false;  // UseCleartype

    void Load(const settings::SettingsStore& store);
    std::optional<SettingsRefusal> Check() const;
    void Store(settings::SettingsStore& store) const;
};
inline constexpr int32_t kMinFontSize = 6;  // pixels at scale 1
inline constexpr int32_t kMaxFontSize = 72;

// ---- Keys (189) ----
// The page edits a copy of the frame's key map; only OK hands it back, so leaving the sheet
// otherwise changes neither the frame's bindings nor the file.
class KeysValues {
  public:
    void Load(const keymap::KeyMap& live);
    const keymap::Table& entries() const { return edited_.entries(); }
    void Bind(size_t index, uint32_t key) { edited_.SetKey(index, key); }
    void Clear(size_t index) { edited_.Clear(index); }
    // The built-in table; its file is deleted on OK.
    void Reset();
    // OK: after a Reset that nothing changed since, the file is deleted and the frame's map is
    // the built-in table; otherwise the frame's map becomes the page's and is saved. False when
    // the file could not be written (or deleted); the frame's map is changed all the same.
    bool Store(keymap::KeyMap* live) const;

  private:
    keymap::KeyMap edited_;
    bool reset_ = false;
};

// A line of the key list: "%d\t%s" with a key, "\t%s" without.
std::u16string KeyRowText(const keymap::Entry& entry);
// A key's code, followed by its name where it has one: "193 Soft key 1", "13 Return", "65".
std::u16string KeyText(uint32_t key);

// The "keys" pop-up, which binds the keys a page cannot always receive.
struct KeyChoice {
    int32_t command;
    std::u16string_view text;
    uint32_t key;
};
const std::array<KeyChoice, 9>& KeyChoices();

}  // namespace shell
