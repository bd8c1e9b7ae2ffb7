#include "reader/shell/settings_pages.h"

#include "platform/device.h"
#include "shared/message/codepages.h"

namespace shell {

namespace {

// std::to_string yields only digits and perhaps a minus sign, all ASCII, so widening char by char
// gives valid UTF-16. A negative stored value becomes text such as "-5", which ParseNumber does
// not accept back.
std::u16string Number(int32_t value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

std::u16string Joined(const std::vector<std::u16string>& names) {
    std::u16string text;
    for (const auto& name : names) {
        // The separator goes before every name but the first: {"a", "b"} gives "a, b", and an
        // empty list gives an empty text.
        if (!text.empty())
            text += u", ";
        text += name;
    }
    return text;
}

bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t';
}

// One line: line breaks become spaces, and spaces at both ends go.
std::u16string OneLine(std::u16string_view text) {
    // Breaks are replaced before the trimming, so that a break at either end goes too. Inside the
    // text CR LF becomes two spaces: "Ann\r\nLee" is kept as "Ann", two spaces, "Lee".
    std::u16string line(text);
    for (char16_t& c : line) {
        if (c == u'\r' || c == u'\n')
            c = u' ';
    }
    size_t begin = 0;
    while (begin < line.size() && IsSpace(line[begin]))
        ++begin;
    size_t end = line.size();
    // The test against begin stops the loop for a text of blanks only. With two spaces begin is
    // already 2 and end stays 2, and substr(2, 0) is a valid call that returns the empty string.
    while (end > begin && IsSpace(line[end - 1]))
        --end;
    return line.substr(begin, end - begin);
}

// Returns nullopt when the text is acceptable; both bounds are included. Empty text, letters, a
// sign and a number out of range all get the same sentence: a width of "19" gives "The reformat
// width must be a number from 20 to 200."
std::optional<SettingsRefusal> CheckRange(SettingsPage page, int field, std::u16string_view text,
                                          int32_t low, int32_t high, std::u16string_view what) {
    const std::optional<int32_t> value = ParseNumber(text);
    if (value && *value >= low && *value <= high)
        return std::nullopt;
    SettingsRefusal refusal;
    refusal.page = page;
    refusal.field = field;
    refusal.text = std::u16string(what) + u" must be a number from " + Number(low) + u" to " +
                   Number(high) + u".";
    return refusal;
}

// 0, 1 or 2 as stored; -1 (no button chosen) for anything else.
int32_t ThreeWay(int32_t stored) {
    // The -1 makes the Store methods skip their write, so a stored 3 survives OK unless the user
    // picks a button.
    return stored >= 0 && stored <= 2 ? stored : -1;
}

// The reply modes: copy, quote, none, quote and write below.
int32_t ReplyModeOf(int32_t stored) {
    return stored >= 0 && stored < kReplyModeCount ? stored : -1;
}

}  // namespace

const std::array<SettingsPageInfo, kSettingsPageCount>& SettingsPages() {
    static const std::array<SettingsPageInfo, kSettingsPageCount> pages = {{
        {SettingsPage::kUser, 190, u"User"},
        {SettingsPage::kFormat, 180, u"Format"},
        {SettingsPage::kMisc, 179, u"Misc"},
        {SettingsPage::kGroup, 181, u"Group"},
        {SettingsPage::kEmail, 182, u"E-mail"},
        {SettingsPage::kWords, 188, u"Words"},
        {SettingsPage::kKeys, 189, u"Keys"},
        {SettingsPage::kFont, 193, u"Font"},
        {SettingsPage::kRules, 194, u"Rules"},
    }};
    return pages;
}

const SettingsPageInfo& SettingsPageOf(SettingsPage page) {
    // kUser is 0 and kFont is 7, the last of the eight rows. A page added to the enum needs its
    // row at the same position and a larger kSettingsPageCount.
    return SettingsPages()[static_cast<size_t>(page)];
}

std::u16string WithLf(std::u16string_view text) {
    std::u16string out;
    // The result is never longer than the input, so one reservation is enough.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') {
            out += u'\n';
            // Skips the LF of a CR LF pair, which would otherwise count as a second break.
            // "a\r\n\rb" becomes "a\n\nb": the pair gives one LF and the lone CR the other.
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::optional<int32_t> ParseNumber(std::u16string_view text) {
    // Nine digits at most keep the sum below within int32_t, whose largest value is 2147483647;
    // 999999999 still fits, while ten digits might not. The length counts leading zeros too: "007"
    // gives 7, but ten characters are refused even when they spell 12.
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    int32_t value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// ---- User ----

void UserValues::Load(const settings::SettingsStore& store) {
    name = store.Read(settings::kLastUserName);
    email = store.Read(settings::kLastUserEmail);
}

void UserValues::Store(settings::SettingsStore& store) const {
    store.Write(settings::kLastUserName, OneLine(name));
    store.Write(settings::kLastUserEmail, OneLine(email));
}

// ---- Format ----

void FormatValues::Load(const settings::SettingsStore& store) {
    charsetIndex = message::CharsetIndexOfCodePage(
        static_cast<uint32_t>(store.ReadInt(settings::kDefaultEncoding.name)));
    reformat = store.Read(settings::kReformatOutDisable) == 0;
    width = Number(store.Read(settings::kReformatOutWidth));
    hideScrollbar = store.Read(settings::kHideVScroll) != 0;
    transferEncoding = ThreeWay(store.Read(settings::kContentTransferEncoding));
    sendFlowed = store.Read(settings::kSendFlowed) != 0;
}

std::optional<SettingsRefusal> FormatValues::Check() const {
    if (!reformat)
        return std::nullopt;
    return CheckRange(SettingsPage::kFormat, 0, width, kMinReformatWidth, kMaxReformatWidth,
                      u"The reformat width");
}

void FormatValues::Store(settings::SettingsStore& store) const {
    if (charsetIndex >= 0 && charsetIndex < message::kCharsetCount) {
        store.Write(settings::kDefaultEncoding,
                    static_cast<int32_t>(message::CharsetAt(charsetIndex).codePage));
    }
    store.Write(settings::kReformatOutDisable, reformat ? 0 : 1);
    // With reformatting off the width field cannot be edited: a width out of range there is
    // left as it was stored.
    const std::optional<int32_t> value = ParseNumber(width);
    if (value && *value >= kMinReformatWidth && *value <= kMaxReformatWidth)
        store.Write(settings::kReformatOutWidth, *value);
    store.Write(settings::kHideVScroll, hideScrollbar ? 1 : 0);
    store.Write(settings::kSendFlowed, sendFlowed ? 1 : 0);
    if (transferEncoding >= 0)
        store.Write(settings::kContentTransferEncoding, transferEncoding);
}

// ---- Misc ----

void MiscValues::Load(settings::SettingsStore& store) {
    folder = settings::DatabaseFolder(store);
    articles = Number(store.Read(settings::kArticlesCountLimit));
    sendAllDuringSync = store.Read(settings::kSendAllDuringSync) != 0;
    packDuringSync = store.Read(settings::kNotPackDuringSync) == 0;
    deleteReadDuringPack = store.Read(settings::kDeleteReadDuringPack) != 0;
    connectToWorkFirst = store.Read(settings::kConnectToWorkFirst) != 0;
}

std::optional<SettingsRefusal> MiscValues::Check() const {
    // Field 1 is the article count. The folder, field 0, is not checked here; FolderChanged and
    // the move deal with it.
    return CheckRange(SettingsPage::kMisc, 1, articles, kMinArticlesPerSession,
                      kMaxArticlesPerSession, u"The number of articles per session");
}

void MiscValues::Store(settings::SettingsStore& store) const {
    // Only the digits are tested here, not the range: "0" would be written. This relies on Check
    // having passed, which for this page has no exempt case as the reformat width has.
    if (const std::optional<int32_t> value = ParseNumber(articles))
        store.Write(settings::kArticlesCountLimit, *value);
    store.Write(settings::kSendAllDuringSync, sendAllDuringSync ? 1 : 0);
    store.Write(settings::kNotPackDuringSync, packDuringSync ? 0 : 1);
    store.Write(settings::kDeleteReadDuringPack, deleteReadDuringPack ? 1 : 0);
    store.Write(settings::kConnectToWorkFirst, connectToWorkFirst ? 1 : 0);
}

bool MiscValues::FolderChanged(settings::SettingsStore& store) const {
    // The current folder is read anew, not remembered from Load, so the answer depends on what the
    // store holds at the time of the call. Ask before a move changes it.
    return folder != settings::DatabaseFolder(store);
}

std::vector<LocationChoice> LocationChoices() {
    std::vector<LocationChoice> choices;
    choices.push_back({kMainMemoryCommand, u"Main Memory", settings::kMainMemoryDatabaseFolder});
    for (const std::u16string& card : platform::StorageCards()) {
        // The list already holds "Main Memory", so its size is one more than the number of cards
        // added. Sizes 1 to 7 let a card in; after the seventh card the size is 8 and the loop
        // ends.
        if (choices.size() > kMaxStorageCards)
            break;
        // The size before the insertion is also the command's offset: the first card gets 32872
        // and the seventh 32878, so the menu's commands are consecutive.
        choices.push_back({kMainMemoryCommand + static_cast<int32_t>(choices.size()), card,
                           settings::CardDatabaseFolder(card)});
    }
    return choices;
}

// Turns the outcome of a move into the sentence to show. Only kRefused and kPartlyMoved count as
// failed; a move the user declined is plain information.
MoveReport DescribeMove(const settings::MoveDatabaseResult& result, std::u16string_view oldFolder,
                        std::u16string_view newFolder) {
    MoveReport report;
    switch (result.outcome) {
        case settings::MoveOutcome::kUnchanged:
            break;
        case settings::MoveOutcome::kMoved:
            // Names the folder the result reports, not the newFolder argument.
            report.text = u"The database was moved to " + result.newFolder + u".";
            break;
        case settings::MoveOutcome::kDeclined:
            report.text = u"The database stays in " + std::u16string(oldFolder) + u".";
            break;
        case settings::MoveOutcome::kRefused:
            report.text = result.error;
            report.failed = true;
            break;
        case settings::MoveOutcome::kPartlyMoved:
            report.text = u"These files could not be moved to " + std::u16string(newFolder) +
                          u": " + Joined(result.leftBehind) +
                          u". The files already moved were moved back; the database stays in " +
                          std::u16string(oldFolder) + u".";
            // A second paragraph, set off by an empty line, follows only when moving back failed
            // for some files too, since the user then has to find them in the new folder.
            if (!result.notMovedBack.empty()) {
                report.text += u"\r\n\r\nThese files could not be moved back and are in " +
                               std::u16string(newFolder) + u": " + Joined(result.notMovedBack) +
                               u". Move them back by hand.";
            }
            report.failed = true;
            break;
    }
    return report;
}

// ---- Group and E-mail ----

void GroupValues::Load(const settings::SettingsStore& store) {
    newHello = store.Read(settings::kNewArticleHello);
    replyHello = store.Read(settings::kReplyArticleHello);
    bye = store.Read(settings::kArticleBye);
    replyMode = ReplyModeOf(store.Read(settings::kGroupReplyMode));
    initials = store.Read(settings::kNoInitialsInQuote) == 0;
}

void GroupValues::Store(settings::SettingsStore& store) const {
    // The conversion goes one way: Load hands on the text as the store returns it, without putting
    // CR LF back.
    store.Write(settings::kNewArticleHello, WithLf(newHello));
    store.Write(settings::kReplyArticleHello, WithLf(replyHello));
    store.Write(settings::kArticleBye, WithLf(bye));
    // Without a chosen button nothing is written, so an unknown stored mode is not replaced by a
    // guess.
    if (replyMode >= 0)
        store.Write(settings::kGroupReplyMode, replyMode);
    store.Write(settings::kNoInitialsInQuote, initials ? 0 : 1);
}

void EmailValues::Load(const settings::SettingsStore& store) {
    replyHello = store.Read(settings::kReplyEmailHello);
    bye = store.Read(settings::kEmailBye);
    replyMode = ReplyModeOf(store.Read(settings::kEmailReplyMode));
    mailAccount = store.Read(settings::kMailAccount);
    sendmailCommand = store.Read(settings::kSendmailCommand);
}

void EmailValues::Store(settings::SettingsStore& store) const {
    store.Write(settings::kReplyEmailHello, WithLf(replyHello));
    store.Write(settings::kEmailBye, WithLf(bye));
    if (replyMode >= 0)
        store.Write(settings::kEmailReplyMode, replyMode);
    // Unlike the templates above, the account and the command are stored exactly as they were
    // typed.
    store.Write(settings::kMailAccount, mailAccount);
    store.Write(settings::kSendmailCommand, sendmailCommand);
}

// ---- Words ----

void WordsValues::Load(const settings::SettingsStore& store) {
    keywords = store.Read(settings::kCarbonKeywords);
}

void WordsValues::Store(settings::SettingsStore& store) const {
    store.Write(settings::kCarbonKeywords, WithLf(keywords));
}

// ---- Font ----

namespace {
// The order small, medium, large is that of FontValues::sizes and of the field numbers in a
// refusal, so one index serves Load, Check and Store.
const std::array<settings::IntSetting, 3>& FontSettings() {
    static const std::array<settings::IntSetting, 3> sizes = {
        settings::kFontSizeSmall, settings::kFontSizeMedium, settings::kFontSizeLarge};
    return sizes;
}
}  // namespace

void FontValues::Load(const settings::SettingsStore& store) {
    for (size_t i = 0; i < sizes.size(); ++i)
        sizes[i] = Number(store.Read(FontSettings()[i]));
    cleartype = store.Read(settings::kUseCleartype) != 0;
}

std::optional<SettingsRefusal> FontValues::Check() const {
    // Stops at the first bad size: with "11", "5" and "x" the refusal is for field 1, because 5 is
    // below 6, and "x" is not reported until the next OK. The text is the same for all three, so
    // the field number alone tells them apart.
    for (size_t i = 0; i < sizes.size(); ++i) {
        if (auto refusal = CheckRange(SettingsPage::kFont, static_cast<int>(i), sizes[i],
                                      kMinFontSize, kMaxFontSize, u"A font size"))
            return refusal;
    }
    return std::nullopt;
}

void FontValues::Store(settings::SettingsStore& store) const {
    for (size_t i = 0; i < sizes.size(); ++i) {
        if (const std::optional<int32_t> value = ParseNumber(sizes[i]))
            store.Write(FontSettings()[i], *value);
    }
    store.Write(settings::kUseCleartype, cleartype ? 1 : 0);
}

// ---- Keys ----

void KeysValues::Load(const keymap::KeyMap& live) {
    // Forgets earlier edits and an earlier Reset, so that Store does not delete the file on the
    // strength of an old one.
    edited_ = live;
    reset_ = false;
}

void KeysValues::Reset() {
    // Replaces only the page's copy; the live map and its file stay untouched until Store.
    edited_ = keymap::KeyMap();
    reset_ = true;
}

bool KeysValues::Store(keymap::KeyMap* live) const {
    // Both tests are needed. Bind and Clear leave reset_ set, so the flag alone would throw away a
    // key bound after the Reset; the table alone would delete the file when the user arrived at
    // the built-in keys by hand. A key changed after the Reset and then set back still counts as a
    // plain reset.
    if (reset_ && edited_.entries() == keymap::BuiltInTable())
        return live->Reset();
    *live = edited_;
    return live->Save();
}

// The tab is there even without a key, so the name stays in the second column.
std::u16string KeyRowText(const keymap::Entry& entry) {
    return (entry.key != keymap::key::kNone ? Number(static_cast<int32_t>(entry.key))
                                            : std::u16string()) +
           u"\t" + entry.name;
}

std::u16string KeyText(uint32_t key) {
    std::u16string text = Number(static_cast<int32_t>(key));
    // Names come from the pop-up's table, so the menu and the key list agree. Soft keys 5 and 6
    // are not in that menu and are therefore tested separately below.
    for (const KeyChoice& choice : KeyChoices()) {
        if (choice.key == key)
            return text + u" " + std::u16string(choice.text);
    }
    if (key == keymap::key::kApp5)
        return text + u" Soft key 5";
    if (key == keymap::key::kApp6)
        return text + u" Soft key 6";
    return text;
}

const std::array<KeyChoice, 9>& KeyChoices() {
    namespace key = keymap::key;
    // The texts are views of string literals, which last as long as the program. A text built at
    // run time would need an owner that lives as long as this table.
    static const std::array<KeyChoice, 9> choices = {{
        {32860, u"Soft key 1", key::kSoft1},
        {32861, u"Soft key 2", key::kSoft2},
        {32862, u"Soft key 3", key::kSoft3},
        {32863, u"Soft key 4", key::kSoft4},
        {32864, u"Left", key::kLeft},
        {32865, u"Right", key::kRight},
        {32866, u"Up", key::kUp},
        {32867, u"Down", key::kDown},
        {32868, u"Return", key::kReturn},
    }};
    return choices;
}

}  // namespace shell
