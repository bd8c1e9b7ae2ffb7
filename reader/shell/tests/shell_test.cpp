/*
 * Checks the shell's menus, command bar states, built-in pages, device owner parsing and group
 * rows. The first four are functions of their arguments and need no files. The group row tests
 * create real group databases through MakeGroup, read them back with ReadGroupRow or
 * LoadGroupRows, and run the group commands on them. A group opened by a GroupDatabase counts as
 * busy until that object is closed or destroyed; the tests use this to provoke refusals, and
 * MakeGroup lets its own object go before anything is read.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/registry.h"
#include "reader/shell/command_bar.h"
#include "reader/shell/device_owner.h"
#include "reader/shell/group_rows.h"
#include "reader/shell/pages.h"
#include "reader/shell/resources.h"
#include "shared/groupdb/maintenance.h"
#include "shared/groupdb/tests/group_fixture.h"

namespace shell {
namespace {

using groupdb::testing::MakeRecord;
using groupdb::testing::Utc;

// ---- Resources and the command bar -------------------------------------------------------

TEST(ShellResources, MenusFollowPostingAndTransportCount) {
    // The menu depends on more than the mode. The group list has menu 152 with two transports but
    // 178 with one or none, and the split view has 128 with posting but 181 without. The start
    // page has no menu, given as 0.
    struct Case {
        int32_t mode;
        bool posting;
        int transports;
        int32_t menu;
    } cases[] = {
        {mode::kSplit, true, 2, 128},      {mode::kSplit, false, 2, 181},
        {mode::kArticle, false, 2, 182},   {mode::kThreadList, false, 1, 179},
        {mode::kGroupList, true, 2, 152},  {mode::kGroupList, true, 1, 178},
        {mode::kGroupList, false, 0, 178}, {mode::kCarbons, false, 2, 180},
        {mode::kOutbox, false, 2, 161},    {mode::kStartPage, true, 2, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MenuOfMode(c.mode, c.posting, c.transports), c.menu) << c.mode;
        // Each menu that exists must have items; only menu 0 may be empty.
        EXPECT_FALSE(ToolsMenu(c.menu).empty() && c.menu != 0) << c.menu;
    }
    EXPECT_TRUE(HasTransportMenu(152));
    EXPECT_FALSE(HasTransportMenu(178));
    // Posting commands are absent from the menus without posting.
    for (int32_t menu : {179, 180, 181, 182}) {
        for (const MenuItem& item : ToolsMenu(menu))
            EXPECT_NE(item.command, cmd::kReplyToGroup) << menu;
    }
    // "Delete Read" is offered where items can be read: in the Carbon Copies menus only.
    for (int32_t menu : {161, 162, 175, 176, 180}) {
        // Collects over the whole menu first, so that a missing item is noticed as well as an
        // unwanted one.
        bool deleteRead = false;
        for (const MenuItem& item : ToolsMenu(menu))
            deleteRead = deleteRead || item.command == cmd::kDeleteRead;
        EXPECT_EQ(deleteRead, menu == 176 || menu == 180) << menu;
    }
}

TEST(ShellResources, EveryStripButtonAndMenuItemHasAText) {
    for (int32_t m : {128, 150, 151, 152, 149, 155, 156, 177, 161, 162, 175, 176}) {
        EXPECT_FALSE(HelpAnchorOfMode(m).empty()) << m;
        for (int32_t command : StripOfMode(m)) {
            // A 0 in the strip is no command and needs no text.
            if (command != 0) {
                EXPECT_FALSE(CommandText(command).empty()) << command;
            }
        }
    }
    EXPECT_EQ(CommandText(cmd::kReturnToGroups), u"Return to Groups");
    EXPECT_EQ(CommandText(cmd::kToggleLocked), u"Toggle Locked Articles Screen");
    // The start page is the counterexample: it has no help anchor.
    EXPECT_TRUE(HelpAnchorOfMode(mode::kStartPage).empty());
}

TEST(ShellCommandBar, PostingSwapsButtonsAndSettingsPressThem) {
    // Finds one button in the computed bar. A hidden button is still in the list with visible
    // false, so a missing one is a different case and is reported as a failure.
    auto state = [](int32_t m, const CommandBarInputs& in, int32_t command) {
        for (const ButtonState& b : CommandBarState(m, in)) {
            if (b.command == command)
                return b;
        }
        // The default ButtonState returned below could satisfy an EXPECT_FALSE by accident; this
        // failure keeps a missing button from passing. ASSERT cannot be used in a lambda that
        // returns a value.
        ADD_FAILURE() << "no button " << command << " in mode " << m;
        return ButtonState();
    };
    // The defaults mean posting enabled, reformatting on and no run active; the other inputs below
    // change one aspect or a few from there.
    CommandBarInputs posting;
    CommandBarInputs quiet;
    quiet.postingEnabled = false;
    // In the same mode, posting brings in the reply button and takes away the view toggles;
    // without posting it is the other way round.
    EXPECT_TRUE(state(128, posting, cmd::kReplyToGroup).visible);
    EXPECT_FALSE(state(128, posting, cmd::kToggleStructured).visible);
    EXPECT_FALSE(state(128, quiet, cmd::kReplyToGroup).visible);
    EXPECT_TRUE(state(128, quiet, cmd::kToggleLocked).visible);
    EXPECT_FALSE(state(150, posting, cmd::kUnreadOnly).visible);
    EXPECT_TRUE(state(150, quiet, cmd::kSetFilter).visible);

    CommandBarInputs toggled;
    toggled.structuredView = true;
    toggled.unreadOnly = true;
    toggled.lockedScreen = true;
    EXPECT_TRUE(state(151, toggled, cmd::kToggleStructured).pressed);
    EXPECT_TRUE(state(151, toggled, cmd::kUnreadOnly).pressed);
    EXPECT_TRUE(state(151, toggled, cmd::kToggleLocked).pressed);
    EXPECT_TRUE(state(161, posting, cmd::kToggleAutoformat).pressed);  // reformatting is on
    // The input is the negative of what the button shows, so setting it releases the button.
    toggled.reformatDisabled = true;
    EXPECT_FALSE(state(161, toggled, cmd::kToggleAutoformat).pressed);

    // A run holds the transport: nothing that starts another or loads one.
    CommandBarInputs running;
    running.runActive = true;
    for (int32_t command :
         {cmd::kSynchronizeAll, cmd::kSendAll, cmd::kPackDatabase, cmd::kSubscribe})
        EXPECT_FALSE(state(152, running, command).enabled) << command;
    // CommandEnabled also answers for commands that are reached from a menu, without looking for a
    // button.
    EXPECT_FALSE(CommandEnabled(cmd::kGroupProperties, 152, running));
    // A run must not keep the user from leaving the program.
    EXPECT_TRUE(CommandEnabled(cmd::kExit, 152, running));
    // Its worker may work on the outbox: the outgoing folders neither delete nor pack.
    for (int32_t command : {cmd::kDeleteSelected, cmd::kDeleteAllOutgoing})
        EXPECT_FALSE(state(161, running, command).enabled) << command;
    EXPECT_FALSE(state(176, running, cmd::kDeleteRead).enabled);
    EXPECT_FALSE(CommandEnabled(cmd::kPackOutgoing, 175, running));
    EXPECT_TRUE(state(161, posting, cmd::kDeleteSelected).enabled);
    EXPECT_TRUE(CommandEnabled(cmd::kPackOutgoing, 161, posting));
    // The same defaults as posting, with no run active. Unsubscribe is disabled even so, while the
    // outgoing commands just above are enabled with these inputs.
    CommandBarInputs noRow;
    EXPECT_FALSE(CommandEnabled(cmd::kUnsubscribe, 152, noRow));
}

// ---- Pages -----------------------------------------------------------------------------------

TEST(ShellPages, AboutPageEscapesTheUserNameAndLinksCycle) {
    // The name contains each kind of character that needs escaping: angle brackets, an ampersand
    // and quotes.
    const std::u16string page = AboutPageHtml(u"<b>Eve</b> & \"co\"");
    EXPECT_NE(page.find(u"&lt;b&gt;Eve&lt;/b&gt; &amp; &quot;co&quot;"), std::u16string::npos);
    // Finding the escaped form is not enough; the raw markup must not appear a second time
    // elsewhere in the page.
    EXPECT_EQ(page.find(u"<b>Eve"), std::u16string::npos);
    EXPECT_NE(page.find(u"3.3 (Build 3.3.0.11)"), std::u16string::npos);
    EXPECT_NE(page.find(u"href=\"#ok\""), std::u16string::npos);
    EXPECT_NE(page.find(u"href=\"#awards\""), std::u16string::npos);
    // The links lead from the about page to the awards, on to the thanks and back to the about
    // page.
    EXPECT_NE(AwardsPageHtml().find(u"#thanx"), std::u16string::npos);
    EXPECT_NE(ThanksPageHtml().find(u"#about"), std::u16string::npos);
    EXPECT_NE(StartPageHtml().find(u"background-full.jpg"), std::u16string::npos);

    EXPECT_EQ(ClassifyPageLink(u"#ok"), PageLink::kOk);
    EXPECT_EQ(ClassifyPageLink(u"#awards"), PageLink::kAwards);
    EXPECT_EQ(ClassifyPageLink(u"#thanx"), PageLink::kThanks);
    EXPECT_EQ(ClassifyPageLink(u"#about"), PageLink::kAbout);
    // Only the bare fragment is an internal link. An address that merely ends in "#ok" is external
    // and must not act as the OK button.
    EXPECT_EQ(ClassifyPageLink(u"https://example.org/#ok"), PageLink::kExternal);
    EXPECT_EQ(ClassifyPageLink(u"mailto:a@b"), PageLink::kExternal);
}

TEST(ShellPages, BannerNamesUnknownTransportAndEscapes) {
    // An empty transport name is shown as "Unknown", and the first argument is escaped like the
    // user name above.
    const std::u16string banner = BannerHtml(u"a<b", u"", 1);
    EXPECT_NE(banner.find(u"a&lt;b"), std::u16string::npos);
    EXPECT_NE(banner.find(u"Unknown"), std::u16string::npos);
    EXPECT_NE(BannerHtml(u"t", u"NNTP", 2), banner);
}

TEST(ShellOwner, OwnerValueFieldsAreBoundedAndTerminated) {
    // Writes each character as two bytes, low byte first, the order in which the owner value is
    // parsed.
    auto utf16 = [](std::u16string_view text) {
        std::string bytes;
        for (char16_t c : text) {
            bytes.push_back(static_cast<char>(c & 0xFF));
            bytes.push_back(static_cast<char>(c >> 8));
        }
        return bytes;
    };
    // Zero filled, so the bytes after each text written into it act as its terminator.
    std::string value(kOwnerValueSize, '\0');
    value.replace(0, 6, utf16(u"Ann"));
    value.replace(kOwnerEmailOffset, 14, utf16(u"a@b.cd\0"));
    DeviceOwner owner = ParseOwnerValue(value);
    EXPECT_EQ(owner.name, u"Ann");
    EXPECT_EQ(owner.email, u"a@b.cd");

    // No terminators anywhere: the name stops where the e-mail field starts, the e-mail at the
    // value's end; a short value gives what it holds.
    std::string full(kOwnerValueSize + 100, 'A');
    // The value is 100 bytes longer than its nominal size, and those bytes do not end up in the
    // e-mail field.
    owner = ParseOwnerValue(full);
    // Divided by 2 because offsets are in bytes and a character takes two.
    EXPECT_EQ(owner.name.size(), kOwnerEmailOffset / 2);
    EXPECT_EQ(owner.email.size(), (kOwnerValueSize - kOwnerEmailOffset) / 2);
    // The length is given because the literal contains a zero byte. The three bytes hold one whole
    // character, B, and half of another, which is dropped; the value ends before the e-mail field,
    // so that stays empty.
    owner = ParseOwnerValue(std::string("B\0C", 3));
    EXPECT_EQ(owner.name, u"B");
    EXPECT_TRUE(owner.email.empty());
}

// ---- Group rows and commands -----------------------------------------------------------------

class GroupRowsTest : public groupdb::testing::GroupTest {
  protected:
    // The first unread articles stay unread and the rest are marked read: 2 and 1 gives a total of
    // 3 with only the last one read. The signature ties the group to a transport.
    void MakeGroup(const std::u16string& name, int32_t signature, int unread, int read,
                   bool passive = false) {
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Create(signature, name, u"news.example", 14, 0));
        for (int i = 0; i < unread + read; ++i) {
            // Each article gets its own message identifier and minute. The minute is the loop
            // index, so a group can have at most 60 articles.
            const int32_t n =
                Add(db, MakeRecord("<" + std::to_string(i) + "@x>", "", Utc(2026, 1, 1, 10, i, 0)));
            if (i >= unread)
                db.SetRead(n, true);
        }
        if (passive)
            db.SetPassive(true);
    }
    // Returns a pointer into rows, valid only while that vector lives and is unchanged, or null
    // when no row has the name.
    const GroupRow* Find(const std::vector<GroupRow>& rows, const std::u16string& name) {
        for (const GroupRow& row : rows) {
            if (row.baseName == name)
                return &row;
        }
        return nullptr;
    }
};

TEST_F(GroupRowsTest, StatesAreToldApartAndListedByTransport) {
    MakeGroup(u"alt.new", 0, 2, 1);
    MakeGroup(u"alt.old", 0, 0, 3);
    MakeGroup(u"alt.passive", 0, 1, 0, true);
    MakeGroup(u"alt.busy", 0, 1, 0);
    MakeGroup(u"alt.restore", 0, 1, 0);
    // The only group with another signature, so it must be missing from the rows of transport 0.
    MakeGroup(u"feed", 51, 4, 0);
    // Counted once, so that their headers cache the counts shown while they cannot be read.
    ReadGroupRow(u"alt.busy");
    ReadGroupRow(u"alt.restore");
    // An existing backup is what puts the group into the kRestore state.
    ASSERT_TRUE(groupdb::Backup(u"alt.restore"));
    // A damaged group: a header file that is no record file.
    std::ofstream(Host("alt.broken.eco")) << "garbage";

    // Has to stay open while the rows are loaded, or alt.busy would come out as kReady.
    groupdb::GroupDatabase holder;
    ASSERT_TRUE(holder.Open(u"alt.busy"));

    int seen = 0;
    const std::vector<GroupRow> rows = LoadGroupRows(
        0, [] { return true; }, [&](const GroupRow&) { ++seen; });
    // The callback runs for each group looked at, including the feed that is then left out of the
    // result: 7 seen, 6 returned.
    EXPECT_EQ(seen, 7);
    ASSERT_EQ(rows.size(), 6u);  // the feed is another transport's; the broken one is everyone's
    EXPECT_EQ(Find(rows, u"feed"), nullptr);

    struct Expect {
        std::u16string name;
        GroupState state;
        GroupIcon icon;
        int32_t total, unread;
    } expected[] = {
        {u"alt.new", GroupState::kReady, GroupIcon::kHasNew, 3, 2},
        {u"alt.old", GroupState::kReady, GroupIcon::kNormal, 3, 0},
        {u"alt.passive", GroupState::kReady, GroupIcon::kPassive, 1, 1},
        {u"alt.busy", GroupState::kBusy, GroupIcon::kBusy, 1, 1},  // cached counts
        {u"alt.restore", GroupState::kRestore, GroupIcon::kBroken, 1, 1},
        {u"alt.broken", GroupState::kDamaged, GroupIcon::kBroken, 0, 0},
    };
    for (const Expect& e : expected) {
        const GroupRow* row = Find(rows, e.name);
        // Stops here on a missing row, since the next lines dereference the pointer.
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->state, e.state);
        EXPECT_EQ(row->icon, e.icon);
        EXPECT_EQ(row->counts.total, e.total);
        EXPECT_EQ(row->counts.unread, e.unread);
    }
    // Reading the rows took no hold of any group.
    EXPECT_FALSE(groupdb::GroupDatabase::IsBusy(u"alt.new"));
    // Listing only reports the pending restore; it neither performs it nor removes the backup.
    EXPECT_TRUE(groupdb::HasBackup(u"alt.restore"));

    // Stopping the load keeps what was read.
    int asked = 0;
    // The question is asked before each group: yes for the first two, no the third time, so two
    // rows remain.
    EXPECT_EQ(LoadGroupRows(0, [&] { return ++asked <= 2; }).size(), 2u);
}

TEST_F(GroupRowsTest, CommandsRefuseABusyGroupAndLeaveItsFiles) {
    MakeGroup(u"alt.busy", 0, 2, 0);
    groupdb::GroupDatabase holder;
    ASSERT_TRUE(holder.Open(u"alt.busy"));
    // Each command is tried while the holder is open, the destructive ones too, and has to answer
    // kBusy before it changes anything.
    EXPECT_EQ(DeleteAllArticles(u"alt.busy"), GroupCommandResult::kBusy);
    EXPECT_EQ(MarkAllArticles(u"alt.busy", true), GroupCommandResult::kBusy);
    EXPECT_EQ(TogglePassive(u"alt.busy"), GroupCommandResult::kBusy);
    EXPECT_EQ(UnsubscribeGroup(u"alt.busy"), GroupCommandResult::kBusy);
    EXPECT_TRUE(Exists("alt.busy.eco"));
    // Closed first, so that the row is read from the group itself and not from cached counts.
    holder.Close();
    const GroupRow row = ReadGroupRow(u"alt.busy");
    // Both articles are still there and unread, so neither the delete nor the marking took partial
    // effect.
    EXPECT_EQ(row.counts.unread, 2);
    EXPECT_FALSE(row.counts.passive);
}

TEST_F(GroupRowsTest, CommandsChangeTheGroup) {
    MakeGroup(u"g", 0, 3, 0);
    EXPECT_EQ(MarkAllArticles(u"g", true), GroupCommandResult::kDone);
    EXPECT_EQ(ReadGroupRow(u"g").counts.unread, 0);
    // false marks the articles unread again, all three of them.
    EXPECT_EQ(MarkAllArticles(u"g", false), GroupCommandResult::kDone);
    EXPECT_EQ(ReadGroupRow(u"g").counts.unread, 3);
    EXPECT_EQ(TogglePassive(u"g"), GroupCommandResult::kDone);
    EXPECT_EQ(ReadGroupRow(u"g").icon, GroupIcon::kPassive);
    // Toggles back, so the group is active again for the remaining commands.
    EXPECT_EQ(TogglePassive(u"g"), GroupCommandResult::kDone);
    EXPECT_EQ(DeleteAllArticles(u"g"), GroupCommandResult::kDone);
    // Deleting all articles empties the group but keeps it; only unsubscribing removes its files.
    EXPECT_EQ(ReadGroupRow(u"g").counts.total, 0);
    EXPECT_EQ(UnsubscribeGroup(u"g"), GroupCommandResult::kDone);
    EXPECT_FALSE(Exists("g.eco"));
    EXPECT_EQ(UnsubscribeQuestion(u"g"), u"Are you sure to unsubscribe group g?");
    // A group that does not exist is told apart from a busy one.
    EXPECT_EQ(MarkAllArticles(u"missing", true), GroupCommandResult::kCannotOpen);
}

}  // namespace
}  // namespace shell
