// The settings pages' values: what a page shows of the store, what OK stores (defaults made
// explicit), the range checks, the storage choices, the move reports and the key page's copy.
#include "reader/shell/settings_pages.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/tests/temp_device.h"

namespace shell {
namespace {

using platform::testing::ReadHostFile;
using platform::testing::TempDevice;
using platform::testing::WriteHostFile;

TEST(SettingsPages, LineEndsAndNumbers) {
    // CR LF and a lone CR each become one LF. A typed backslash followed by n is ordinary text and
    // is not turned into a line break.
    EXPECT_EQ(WithLf(u"a\r\nb\rc\nd\\n\\"), u"a\nb\nc\nd\\n\\");
    // The first CR stands alone and the second belongs to the CR LF, so two line feeds come out,
    // not one or three.
    EXPECT_EQ(WithLf(u"\r\r\n"), u"\n\n");

    // Only digits are accepted: a sign, a space or a trailing letter refuses the whole text, while
    // leading zeros are fine. 9999999999 is beyond the int32_t maximum of 2147483647 and is
    // refused rather than wrapped.
    const std::pair<std::u16string, std::optional<int32_t>> numbers[] = {
        {u"75", 75},
        {u"0", 0},
        {u"007", 7},
        {u"", std::nullopt},
        {u"-5", std::nullopt},
        {u" 7", std::nullopt},
        {u"7x", std::nullopt},
        {u"999999999", 999999999},
        {u"9999999999", std::nullopt},
    };
    for (const auto& [text, value] : numbers)
        EXPECT_EQ(ParseNumber(text), value) << std::string(text.begin(), text.end());
}

// Opening and confirming without changes stores every value as it was shown: the defaults of
// zero and empty values become explicit.
TEST(SettingsPages, DefaultsAreStoredExplicitly) {
    TempDevice device;
    settings::SettingsStore store;
    // All pages are loaded before the first one is stored, so each shows the defaults of an empty
    // store and not something another page has just written.
    FormatValues format;
    format.Load(store);
    MiscValues misc;
    misc.Load(store);
    GroupValues group;
    group.Load(store);
    EmailValues email;
    email.Load(store);
    FontValues font;
    font.Load(store);
    // Check returns a refusal or nothing, so false means the values are accepted.
    EXPECT_FALSE(format.Check());
    EXPECT_FALSE(misc.Check());
    EXPECT_FALSE(font.Check());
    format.Store(store);
    misc.Store(store);
    group.Store(store);
    email.Store(store);
    font.Store(store);

    const std::pair<std::u16string_view, int32_t> ints[] = {
        {u"DefaultEncoding", 20866},  {u"ReformatOutWidth", 75}, {u"ReformatOutDisable", 0},
        {u"ArticlesCountLimit", 100}, {u"NotPackDuringSync", 0}, {u"FontSizeSmall", 11},
        {u"FontSizeMedium", 13},      {u"FontSizeLarge", 15},    {u"GroupReplyMode", 0},
        {u"EmailReplyMode", 0},       {u"NoInitialsInQuote", 0}, {u"ContentTransferEncoding", 0},
    };
    for (const auto& [name, value] : ints) {
        // Existence is checked separately because a matching read alone could come from a default
        // and would not prove that OK wrote the value.
        EXPECT_TRUE(store.Exists(name)) << std::string(name.begin(), name.end());
        EXPECT_EQ(store.ReadInt(name), value) << std::string(name.begin(), name.end());
    }
    // The multi-line texts are stored with LF alone.
    const std::pair<std::u16string_view, std::u16string_view> texts[] = {
        {u"NewArticleHello", u"Hello All"},
        {u"ReplyArticleHello", u"Reply to message from $F ($T) about \"$S\":"},
        {u"ArticleBye", u"Bye\n$N <$E>\n$D\n\n=== Posted with $V"},
        {u"ReplyEmailHello", u"Hello $F\nReply to your message from $T about \"$S\":"},
        {u"EmailBye", u"Bye\n$N <$E>\n$D"},
    };
    for (const auto& [name, value] : texts)
        EXPECT_EQ(store.ReadString(name), value) << std::string(name.begin(), name.end());
}

TEST(SettingsPages, RangeChecks) {
    struct Case {
        const char* what;
        std::u16string width;
        bool reformat;
        std::array<std::u16string, 3> fonts;
        std::u16string articles;
        bool formatRefused;
        // Index of the refused size within fonts. Each refused case has exactly one bad size, so
        // the expected index is unambiguous.
        int fontField;  // -1: accepted
        bool miscRefused;
    };
    // The accepted ranges include both ends: width 20 to 200, font size 6 to 72, article count 1
    // to 99999. The last case has width 500 with reformatting off and is accepted, because the
    // width is checked only while it is in use.
    const Case cases[] = {
        {"the edges", u"20", true, {u"6", u"72", u"13"}, u"1", false, -1, false},
        {"the other edges", u"200", true, {u"72", u"6", u"6"}, u"99999", false, -1, false},
        {"just below", u"19", true, {u"5", u"13", u"15"}, u"0", true, 0, true},
        {"just above", u"201", true, {u"11", u"73", u"15"}, u"100000", true, 1, true},
        {"not numbers", u"7a", true, {u"11", u"13", u""}, u"", true, 2, true},
        {"width off", u"500", false, {u"11", u"13", u"15"}, u"100", false, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The values are set directly without a Load, so the checks depend on the page's fields
        // and on no store.
        FormatValues format;
        format.width = c.width;
        format.reformat = c.reformat;
        const auto formatRefusal = format.Check();
        EXPECT_EQ(formatRefusal.has_value(), c.formatRefused);
        if (formatRefusal) {
            EXPECT_EQ(formatRefusal->page, SettingsPage::kFormat);
            EXPECT_EQ(formatRefusal->text, u"The reformat width must be a number from 20 to 200.");
        }
        FontValues font;
        font.sizes = c.fonts;
        const auto fontRefusal = font.Check();
        // Maps "no refusal" to -1 so that one comparison covers both outcomes.
        EXPECT_EQ(fontRefusal ? fontRefusal->field : -1, c.fontField);
        if (fontRefusal) {
            EXPECT_EQ(fontRefusal->text, u"A font size must be a number from 6 to 72.");
        }
        MiscValues misc;
        misc.articles = c.articles;
        EXPECT_EQ(misc.Check().has_value(), c.miscRefused);
    }
}

// What each value stores, and what it leaves alone.
TEST(SettingsPages, StoredValues) {
    // Comes before the store, so that the values written below belong to the temporary device.
    TempDevice device;
    settings::SettingsStore store;
    store.WriteInt(u"ReformatOutWidth", 64);
    store.WriteInt(u"DefaultEncoding", 437);  // no entry of the table
    store.WriteInt(u"GroupReplyMode", 7);
    FormatValues format;
    format.Load(store);
    // -1 stands for "no table entry selected". Store then leaves DefaultEncoding at 437, so
    // confirming the page does not replace an encoding it cannot show.
    EXPECT_EQ(format.charsetIndex, -1);
    EXPECT_EQ(format.width, u"64");
    format.reformat = false;
    format.width = u"300";  // disabled: kept as stored
    format.transferEncoding = 2;
    format.Store(store);
    // Neither the unlisted encoding nor the width was overwritten: 300 is out of range but was
    // ignored with reformatting off, and 64 stays for when it is turned on again.
    EXPECT_EQ(store.ReadInt(u"DefaultEncoding"), 437);
    EXPECT_EQ(store.ReadInt(u"ReformatOutDisable"), 1);
    EXPECT_EQ(store.ReadInt(u"ReformatOutWidth"), 64);
    EXPECT_EQ(store.ReadInt(u"ContentTransferEncoding"), 2);
    format.charsetIndex = 12;  // "Cyrillic (Windows)"
    format.Store(store);
    // Once an entry is chosen its code page replaces the value that was kept until then.
    EXPECT_EQ(store.ReadInt(u"DefaultEncoding"), 1251);

    GroupValues group;
    group.Load(store);
    EXPECT_EQ(group.replyMode, -1);  // no button for 7: kept
    // Mixes a real line break with a typed backslash and n: the first is stored as LF, the second
    // unchanged.
    group.bye = u"a\r\nb\\n\\";
    group.initials = false;
    group.Store(store);
    EXPECT_EQ(store.ReadInt(u"GroupReplyMode"), 7);
    EXPECT_EQ(store.ReadString(u"ArticleBye"), u"a\nb\\n\\");
    // The stored flag is the opposite of the field: initials off is stored as 1.
    EXPECT_EQ(store.ReadInt(u"NoInitialsInQuote"), 1);

    UserValues user;
    // Outer spaces are trimmed, while CR and LF inside the name each become a space. That is why
    // the expected name has two spaces between its words, and why the line feed at the end of the
    // address disappears.
    user.name = u"  Ann\r\nExample ";
    user.email = u"ann@example.org\n";
    user.Store(store);
    EXPECT_EQ(store.ReadString(u"LastUserName"), u"Ann  Example");
    EXPECT_EQ(store.ReadString(u"LastUserEmail"), u"ann@example.org");

    MiscValues misc;
    misc.Load(store);
    misc.articles = u"250";
    misc.sendAllDuringSync = true;
    // Stored inverted as well: packDuringSync false becomes NotPackDuringSync 1.
    misc.packDuringSync = false;
    misc.deleteReadDuringPack = true;
    misc.connectToWorkFirst = true;
    misc.folder = u"\\Elsewhere";
    misc.Store(store);
    // The type is spelled out because nested braces in a range-for give the compiler nothing to
    // deduce the pairs from.
    for (const auto& [name, value] : std::initializer_list<std::pair<std::u16string_view, int32_t>>{
             {u"ArticlesCountLimit", 250},
             {u"SendAllDuringSync", 1},
             {u"NotPackDuringSync", 1},
             {u"DeleteReadDuringPack", 1},
             {u"ConnectToWorkFirst", 1}}) {
        EXPECT_EQ(store.ReadInt(name), value) << std::string(name.begin(), name.end());
    }
    // Storing the page never moves the database; the field only tells that it is to move.
    EXPECT_EQ(store.ReadString(u"DatabasePath"), u"\\My Documents\\NewsGroups");
    // FolderChanged compares the field with the path in the store, so it stays true after Store
    // until the path or the field is changed.
    EXPECT_TRUE(misc.FolderChanged(store));
    misc.folder = u"\\my documents\\newsgroups";
    EXPECT_TRUE(misc.FolderChanged(store));  // the comparison is exact
    misc.folder = u"\\My Documents\\NewsGroups";
    EXPECT_FALSE(misc.FolderChanged(store));
}

TEST(SettingsPages, LocationChoicesOfferAtMostSevenCards) {
    TempDevice device;
    // Nine folders are made into cards by the marker file written into each, two more than the
    // page offers.
    for (const char* card : {"Card 1", "Card 2", "Card 3", "Card 4", "Card 5", "Card 6", "Card 7",
                             "Card 8", "Storage Card"}) {
        WriteHostFile(device.Host(std::string(card) + "/.storage-card"), "");
    }
    std::filesystem::create_directories(device.Host("Not a card"));
    const std::vector<LocationChoice> choices = LocationChoices();
    // Main memory comes first and seven cards follow; "Card 8" and "Storage Card" no longer fit.
    ASSERT_EQ(choices.size(), 8u);
    EXPECT_EQ(choices[0].command, 32871);
    EXPECT_EQ(choices[0].text, u"Main Memory");
    EXPECT_EQ(choices[0].folder, u"\\My Documents\\NewsGroups");
    EXPECT_EQ(choices[1].command, 32872);
    EXPECT_EQ(choices[1].text, u"Card 1");
    EXPECT_EQ(choices[1].folder, u"\\Card 1\\NewsGroups");
    // Commands are consecutive from 32871, so choice 7 has 32871 + 7 = 32878.
    EXPECT_EQ(choices[7].command, 32878);
    EXPECT_EQ(choices[7].text, u"Card 7");
}

TEST(SettingsPages, MoveReports) {
    settings::MoveDatabaseResult moved;
    moved.outcome = settings::MoveOutcome::kMoved;
    moved.newFolder = u"\\Card\\NewsGroups";
    settings::MoveDatabaseResult declined;
    declined.outcome = settings::MoveOutcome::kDeclined;
    settings::MoveDatabaseResult refused;
    refused.outcome = settings::MoveOutcome::kRefused;
    refused.error = u"A group or the outbox is in use. The database was not moved.";
    settings::MoveDatabaseResult partly;
    partly.outcome = settings::MoveOutcome::kPartlyMoved;
    partly.leftBehind = {u"a.bdy", u"b.eco"};
    // Copied from partly so that the files left behind are the same and only the part about moving
    // back is new.
    settings::MoveDatabaseResult stranded = partly;
    stranded.notMovedBack = {u"c.eco"};
    // Holds pointers to the results above, which outlive the table. A refusal's own error text is
    // passed on unchanged, and a declined move is not a failure.
    const std::pair<const settings::MoveDatabaseResult*, MoveReport> cases[] = {
        {&moved, {u"The database was moved to \\Card\\NewsGroups.", false}},
        {&declined, {u"The database stays in \\Old.", false}},
        {&refused, {refused.error, true}},
        {&partly,
         {u"These files could not be moved to \\Card\\NewsGroups: a.bdy, b.eco. The files "
          u"already moved were moved back; the database stays in \\Old.",
          true}},
        {&stranded,
         {u"These files could not be moved to \\Card\\NewsGroups: a.bdy, b.eco. The files "
          u"already moved were moved back; the database stays in \\Old.\r\n\r\nThese files "
          u"could not be moved back and are in \\Card\\NewsGroups: c.eco. Move them back by "
          u"hand.",
          true}},
    };
    for (const auto& [result, expected] : cases) {
        // Only the first result has newFolder set, so the folder named in the partly moved reports
        // comes from the argument.
        const MoveReport report = DescribeMove(*result, u"\\Old", u"\\Card\\NewsGroups");
        EXPECT_EQ(report.text, expected.text);
        EXPECT_EQ(report.failed, expected.failed);
    }
}

// The page works on a copy: only Store hands it to the frame's map, and a Reset reaches the
// file only then.
TEST(SettingsPages, KeysPageCopyResetAndStore) {
    TempDevice device;
    keymap::KeyMap live;
    // Gives the live map and its file a binding that differs from the built-in table, so that a
    // reset has something to undo.
    live.SetKey(0, keymap::key::kSoft3);
    ASSERT_TRUE(live.Save());
    const std::string file = device.Host("My Documents/NewsGroups/hkeymap.bin");
    // The bytes before the page does anything, for showing that editing and Reset leave the file
    // alone.
    const std::string saved = ReadHostFile(file);

    KeysValues page;
    page.Load(live);
    EXPECT_EQ(page.entries()[0].key, keymap::key::kSoft3);
    page.Bind(2, keymap::key::kSoft2);
    page.Clear(0);
    // Neither the new binding nor the cleared one has reached the live map yet.
    EXPECT_EQ(live.entries()[0].key, keymap::key::kSoft3);
    EXPECT_EQ(live.entries()[2].key, keymap::key::kNone);

    // Reset then a new binding: the file is written with the binding.
    page.Reset();
    // Reset has changed only the page's copy, so the old file still holds the old binding.
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(ReadHostFile(file), saved);
    page.Bind(1, keymap::key::kReturn);
    ASSERT_TRUE(page.Store(&live));
    EXPECT_EQ(live.entries()[1].key, keymap::key::kReturn);
    // The reset discarded both the saved kSoft3 binding and the page's Clear, so entry 0 is the
    // built-in one again.
    EXPECT_EQ(live.entries()[0].key, keymap::BuiltInTable()[0].key);
    // Has to be read before expected is saved, because that Save writes to the same file.
    const std::string written = ReadHostFile(file);
    EXPECT_EQ(written.size(), keymap::kFileSize);
    // A fresh map with this one binding must give the same bytes, so nothing of the old bindings
    // is left in the file.
    keymap::KeyMap expected;
    expected.SetKey(1, keymap::key::kReturn);
    ASSERT_TRUE(expected.Save());
    EXPECT_EQ(ReadHostFile(file), written);

    // Reset alone: no file, the built-in table.
    page.Load(live);
    // With no binding after the reset, Store removes the file instead of writing the built-in
    // table into it.
    page.Reset();
    ASSERT_TRUE(page.Store(&live));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(live.entries(), keymap::BuiltInTable());
}

TEST(SettingsPages, KeyTexts) {
    keymap::Entry entry{keymap::Action::kNextArticle, u"Reader: Go Next Article", 39};
    EXPECT_EQ(KeyRowText(entry), u"39\tReader: Go Next Article");
    entry.key = 0;
    EXPECT_EQ(KeyRowText(entry), u"\tReader: Go Next Article");
    EXPECT_EQ(KeyText(193), u"193 Soft key 1");
    EXPECT_EQ(KeyText(13), u"13 Return");
    EXPECT_EQ(KeyText(198), u"198 Soft key 6");
    EXPECT_EQ(KeyText(65), u"65");
    // The pop-up: commands 32860 to 32868 in menu order.
    int32_t command = 32860;
    for (const KeyChoice& choice : KeyChoices())
        EXPECT_EQ(choice.command, command++);
    EXPECT_EQ(KeyChoices()[5].text, u"Right");
    EXPECT_EQ(KeyChoices()[5].key, 39u);
}

}  // namespace
}  // namespace shell
