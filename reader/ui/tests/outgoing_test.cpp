// The outgoing folders screens (Outbox, Sent Items, Drafts, Carbon Copies) in the window, over
// an outbox made through the store: the tree and its item pane, the delete and pack commands
// with their questions, keys, and that the screen never holds the outbox.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QTreeWidget>

#include "platform/tests/temp_device.h"
#include "reader/shell/outgoing_folders.h"
#include "reader/sync/outbox.h"
#include "reader/ui/caption_bar.h"
#include "reader/ui/outgoing_view.h"
#include "reader/ui/progress_bar.h"
#include "reader/ui/tests/frame_fixture.h"
#include "shared/settings/busy_markers.h"
#include "shared/settings/tests/marker_holder_process.h"

namespace ui::testing {
namespace {

namespace cmd = shell::cmd;
namespace md = keymap::mode;

// "Привет всем" and its second line "Это тест".
const QString kHello = QString::fromUtf8(
    "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 "
    "\xd0\xb2\xd1\x81\xd0\xb5\xd0\xbc");
const QString kTest =
    QString::fromUtf8("\xd0\xad\xd1\x82\xd0\xbe \xd1\x82\xd0\xb5\xd1\x81\xd1\x82");

// The tests fill this by position, with the later members left to their defaults, so the order of
// the members must not change. {folder, group, subject} gives an unread item with the default
// sender and body.
struct Item {
    int16_t folder;
    QString group;
    QString subject;
    QString from = QStringLiteral("Ann Smith <ann@example.org>");
    bool read = false;
    QString body = QStringLiteral("Body");
};

// Tests put items into the store with Add, open a screen with OpenScreen, and compare the tree and
// pane with what the store holds. Records are numbered in the order of adding, across all folders,
// while a screen shows one folder sorted by group; the two orders therefore differ, and many
// checks depend on that.
class OutgoingScreensTest : public ::testing::Test {
  protected:
    // The body runs after device_ and fixture_ have been built and before any window opens, so
    // each test starts with this setting at 1.
    OutgoingScreensTest() : fixture_(FAKE_TRANSPORT_DIR) {
        settings::SettingsStore store;
        store.WriteInt(settings::kReformatOutDisable.name, 1);
    }
    // Clears the delay that the synchronization test sets, even when that test ends at a failed
    // ASSERT.
    void TearDown() override { unsetenv("PELORIN_FAKE_TRANSPORT_FETCH_DELAY_MS"); }

    static void Add(const std::vector<Item>& items) {
        // The store object is local, so the outbox is free again on return and the window can read
        // it. A failed ASSERT leaves only this helper; the test itself goes on.
        outbox::OutboxStore box;
        ASSERT_TRUE(box.Open());
        for (const Item& item : items) {
            // Group and sender are set on the store and not in NewItem, so both must be set before
            // box.Add for every item, or an item would be added with the values of the one before.
            box.SetGroupName(item.group.toStdU16String());
            box.SetFrom(item.from.toStdU16String());
            outbox::NewItem added;
            added.folder = item.folder;
            // 1251 is the Windows code page for Cyrillic, so the Russian test strings can be
            // represented in it without loss.
            added.codePage = 1251;
            added.subject = item.subject.toStdU16String();
            added.body = item.body.toStdU16String();
            const int32_t record = box.Add(added);
            ASSERT_GE(record, 0);
            // Reading is marked in a second step, because the record number is known only after
            // adding.
            if (item.read)
                box.MarkRead(record);
        }
    }
    // Number of items of a folder in the store.
    static int Count(int16_t folder) {
        // Counts through the listing function and not through the tree, so the result is
        // independent of what the screen shows. The outbox has to be readable at this moment: a
        // failed listing fails the test.
        std::vector<shell::OutgoingGroup> groups;
        EXPECT_TRUE(shell::ListFolder(folder, &groups).ok());
        int count = 0;
        for (const shell::OutgoingGroup& group : groups)
            count += static_cast<int>(group.items.size());
        return count;
    }
    // The tree as "node" and "  child" lines.
    QStringList Tree() {
        // Walks two levels, groups and their items. The two leading spaces mark an item line, and
        // one test counts items by them.
        QStringList lines;
        QTreeWidget* tree = fixture_.frame().outgoingView()->tree();
        for (int g = 0; g < tree->topLevelItemCount(); ++g) {
            QTreeWidgetItem* node = tree->topLevelItem(g);
            lines << node->text(0);
            for (int i = 0; i < node->childCount(); ++i)
                lines << QStringLiteral("  ") + node->child(i)->text(0);
        }
        return lines;
    }
    QTreeWidgetItem* Node(const QString& text) {
        QTreeWidget* tree = fixture_.frame().outgoingView()->tree();
        // Searches both levels for the complete visible text, so an item needs its sender too, as
        // in "First (Ann Smith)". It returns null when nothing matches, and the first hit when
        // several do.
        const QList<QTreeWidgetItem*> found =
            tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }
    // Opens a new window and goes to the given folder. Items have to be in the store beforehand,
    // since the screen lists them when it opens.
    MainFrame& OpenScreen(int32_t command) {
        MainFrame& frame = fixture_.Open();
        EXPECT_TRUE(frame.Execute(command));
        EXPECT_TRUE(shell::IsOutgoingMode(frame.mode()));
        return frame;
    }
    // Asks who holds the outbox marker; the tests distinguish nobody from another process.
    static settings::MarkerHolder OutboxHolder() {
        return settings::MarkerHeldBy(settings::kOutboxBusy.name);
    }

    // Built first and destroyed last, so the window fixture never outlives the temporary device.
    platform::testing::TempDevice device_;
    FrameFixture fixture_;
};

TEST_F(OutgoingScreensTest, ItemsOfOneGroupShareANodeWhoseListOpensAnItem) {
    Add({{outbox::kFolderOutbox, "comp.a", "First"},
         {outbox::kFolderDrafts, "comp.a", "A draft"},
         {outbox::kFolderOutbox, "comp.b", "Other", "\"Bob\" <bob@example.org>"},
         {outbox::kFolderOutbox, "comp.a", "Second", "carl@example.org"}});
    MainFrame& frame = OpenScreen(cmd::kOutboxScreen);
    OutgoingView* view = frame.outgoingView();
    EXPECT_EQ(frame.captionBar()->title(), "Outbox");
    EXPECT_EQ(Tree(), QStringList({"comp.a", "  First (Ann Smith)", "  Second (carl@example.org)",
                                   "comp.b", "  Other (Bob)"}));
    EXPECT_EQ(OutgoingView::ImageOf(Node("comp.a")), 0);
    EXPECT_EQ(OutgoingView::ImageOf(Node("First (Ann Smith)")), 3);

    // The first group node is selected: the pane lists its items.
    EXPECT_EQ(view->SelectedGroupNodeText(), "comp.a");
    EXPECT_EQ(view->SelectedRecord(), -1);
    ASSERT_TRUE(view->showsGroupList());
    QTreeWidget* list = view->groupList();
    EXPECT_EQ(list->headerItem()->text(0), "Subject");
    EXPECT_EQ(list->headerItem()->text(1), "From");
    EXPECT_EQ(list->headerItem()->text(2), "Date");
    // Narrower than the columns' own widths (130, 100, 100): all three within the screen, the
    // date at its right edge as whole as half the width lets it be.
    ASSERT_LT(list->viewport()->width(), 330);
    EXPECT_LE(list->columnWidth(0) + list->columnWidth(1) + list->columnWidth(2),
              list->viewport()->width());
    EXPECT_GT(list->columnWidth(0), list->columnWidth(1));
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(1)->text(0), "Second");
    EXPECT_EQ(list->topLevelItem(1)->text(1), "carl@example.org");
    const QString date = list->topLevelItem(1)->text(2);
    EXPECT_FALSE(date.isEmpty());
    EXPECT_GE(list->columnWidth(2),
              std::min(list->fontMetrics().horizontalAdvance(date), list->viewport()->width() / 2));

    // A tap on a row selects that item in the tree and shows it.
    const QRect row = list->visualItemRect(list->topLevelItem(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    EXPECT_EQ(view->SelectedRecord(), 3);
    ASSERT_TRUE(view->showsItem());
    EXPECT_EQ(view->FieldText("subject"), "Second");
    EXPECT_EQ(view->FieldText("sourceCaption"), "Group:");
    EXPECT_EQ(view->FieldText("source"), "comp.a");
    EXPECT_EQ(view->FieldText("date"), date);
    EXPECT_EQ(view->body()->toPlainText(), "Body");
    EXPECT_EQ(frame.captionBar()->counter(), "2/3");
    outbox::OutgoingItem selected;
    ASSERT_TRUE(view->SelectedItem(&selected));
    EXPECT_EQ(selected.subject, u"Second");
    EXPECT_EQ(selected.groupName, u"comp.a");

    // Right: the next item (across the group node); left back.
    frame.OnHardwareKey(keymap::key::kRight);
    EXPECT_EQ(view->SelectedRecord(), 2);
    EXPECT_EQ(view->FieldText("subject"), "Other");
    frame.OnHardwareKey(keymap::key::kLeft);
    EXPECT_EQ(view->SelectedRecord(), 3);

    // The same group in another folder is a node of its own folder only.
    EXPECT_TRUE(frame.Execute(cmd::kDraftsScreen));
    EXPECT_EQ(frame.captionBar()->title(), "Drafts");
    EXPECT_EQ(Tree(), QStringList({"comp.a", "  A draft (Ann Smith)"}));
    EXPECT_EQ(OutgoingView::ImageOf(Node("A draft (Ann Smith)")), 1);
}

// Showing a folder, an item or a group's list leaves the outbox free for a run of this program
// and for another program.
TEST_F(OutgoingScreensTest, TheScreenNeverHoldsTheOutbox) {
    Add({{outbox::kFolderOutbox, "comp.a", "First"}, {outbox::kFolderOutbox, "comp.a", "Next"}});
    MainFrame& frame = OpenScreen(cmd::kOutboxScreen);
    OutgoingView* view = frame.outgoingView();
    // Each pass checks one state: the group's list, the first item, then the second. NextItem is
    // also called on the last pass, where no item follows, and the selection stays on record 1.
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(OutboxHolder(), settings::MarkerHolder::kNone);
        {
            // The block ends this exclusive hold before the other process tries to take the
            // marker.
            outbox::OutboxStore worker;
            EXPECT_TRUE(worker.OpenExclusive());
        }
        settings::testing::MarkerHolderProcess other(std::u16string(settings::kOutboxBusy.name));
        EXPECT_TRUE(other.acquired());
        // The other process has to be gone before NextItem, which needs to read the outbox.
        other.Kill();
        view->NextItem();
    }
    EXPECT_EQ(view->SelectedRecord(), 1);
}

TEST_F(OutgoingScreensTest, DeletingAGroupNodeDeletesItsItemsInTheShownFolderOnly) {
    Add({{outbox::kFolderOutbox, "comp.a", "First"},
         {outbox::kFolderDrafts, "comp.a", "A draft"},
         {outbox::kFolderOutbox, "comp.a", "Second"},
         {outbox::kFolderOutbox, "comp.b", "Other"}});
    MainFrame& frame = OpenScreen(cmd::kOutboxScreen);
    ASSERT_EQ(frame.outgoingView()->SelectedGroupNodeText(), "comp.a");
    // No keeps everything.
    fixture_.questions.Answer(false);
    // Unlike unsubscribing in the group list, a declined deletion returns false here.
    EXPECT_FALSE(frame.Execute(cmd::kDeleteSelected));
    EXPECT_EQ(fixture_.questions.asked.last(), "Selected: Are you sure to delete selected items?");
    EXPECT_EQ(Count(outbox::kFolderOutbox), 3);

    fixture_.questions.Answer(true);
    // The selected group node stands for its items in this folder: records 0 and 2 go, while the
    // draft of the same group, record 1, stays.
    EXPECT_TRUE(frame.Execute(cmd::kDeleteSelected));
    EXPECT_EQ(Tree(), QStringList({"comp.b", "  Other (Ann Smith)"}));
    EXPECT_EQ(Count(outbox::kFolderOutbox), 1);
    EXPECT_EQ(Count(outbox::kFolderDrafts), 1);

    // One item: its node goes, the next node takes the selection.
    frame.OnHardwareKey(keymap::key::kRight);
    // Deleting does not renumber: the remaining item is still record 3.
    ASSERT_EQ(frame.outgoingView()->SelectedRecord(), 3);
    fixture_.questions.Answer(true);
    EXPECT_TRUE(frame.Execute(cmd::kDeleteSelected));
    EXPECT_EQ(Count(outbox::kFolderOutbox), 0);
    // The group node disappears with its last item, and the pane then has a notice to show for the
    // empty folder.
    EXPECT_TRUE(Tree().isEmpty());
    EXPECT_FALSE(frame.outgoingView()->notice().isEmpty());
    EXPECT_TRUE(fixture_.questions.told.isEmpty())
        << fixture_.questions.told.join("\n").toStdString();
}

TEST_F(OutgoingScreensTest, DeleteAllAndDeleteReadAskAndFollowTheAnswer) {
    // Each case starts with 2 outbox items and 3 carbon copies, of which 2 are read. Deleting the
    // read ones therefore leaves 3 - 2 = 1. Sent Items and Drafts are empty, yet the question is
    // still asked and the other folders keep their 2 and 3.
    const struct {
        int32_t screen;
        int32_t command;
        bool yes;
        const char* question;
        int outboxLeft;
        int carbonsLeft;
    } cases[] = {
        {cmd::kOutboxScreen, cmd::kDeleteAllOutgoing, false,
         "Delete all: Are you sure to delete all messages from Output Queue?", 2, 3},
        {cmd::kOutboxScreen, cmd::kDeleteAllOutgoing, true,
         "Delete all: Are you sure to delete all messages from Output Queue?", 0, 3},
        {cmd::kCarbonsScreen, cmd::kDeleteAllOutgoing, true,
         "Delete all: Are you sure to delete all Carbons?", 2, 0},
        {cmd::kCarbonsScreen, cmd::kDeleteRead, false,
         "Delete all: Are you sure to delete all read messages?", 2, 3},
        {cmd::kCarbonsScreen, cmd::kDeleteRead, true,
         "Delete all: Are you sure to delete all read messages?", 2, 1},
        {cmd::kSentScreen, cmd::kDeleteAllOutgoing, true,
         "Delete all: Are you sure to delete all messages from Archive?", 2, 3},
        {cmd::kDraftsScreen, cmd::kDeleteAllOutgoing, true,
         "Delete all: Are you sure to delete all messages from Drafts?", 2, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.question);
        // The same question appears with both answers, so the trace needs the answer as well to
        // identify the case.
        SCOPED_TRACE(c.yes);
        // The outbox is removed so that every case starts from an empty store; otherwise the
        // counts would add up over the cases. On the first pass nothing is there yet, and
        // remove_all does not treat a missing path as an error.
        std::filesystem::remove_all(device_.Host("My Documents/NewsGroups/outbox.nt"));
        std::filesystem::remove_all(device_.Host("My Documents/NewsGroups/outbox.mn"));
        Add({{outbox::kFolderOutbox, "comp.a", "First"},
             {outbox::kFolderCarbonCopies, "comp.c", "Seen", "Dee <dee@x>", true},
             {outbox::kFolderOutbox, "comp.b", "Other"},
             {outbox::kFolderCarbonCopies, "comp.c", "Also seen", "Dee <dee@x>", true},
             {outbox::kFolderCarbonCopies, "comp.d", "New", "Eve <eve@x>", false}});
        MainFrame& frame = OpenScreen(c.screen);
        fixture_.questions.asked.clear();
        fixture_.questions.Answer(c.yes);
        frame.Execute(c.command);
        EXPECT_EQ(fixture_.questions.asked, QStringList({c.question}));
        EXPECT_EQ(Count(outbox::kFolderOutbox), c.outboxLeft);
        EXPECT_EQ(Count(outbox::kFolderCarbonCopies), c.carbonsLeft);
        // What the tree shows is what the folder holds.
        int shown = 0;
        // Only indented lines are items; the group lines are left out of the comparison with the
        // store.
        for (const QString& line : Tree())
            shown += line.startsWith(QStringLiteral("  ")) ? 1 : 0;
        EXPECT_EQ(shown, Count(shell::FolderOfMode(frame.mode())));
        // The window is closed before the next pass deletes the files under it.
        fixture_.Close();
    }
}

TEST_F(OutgoingScreensTest, ShowingAnUnreadCarbonCopyMarksItReadAndChangesItsPicture) {
    Add({{outbox::kFolderCarbonCopies, "fido7.ru", kHello, "Ivan <ivan@x>", false,
          "\r\n" + kHello + "\r\n" + kTest + "\r\n"},
         {outbox::kFolderCarbonCopies, "fido7.ru", "Seen", "Dee <dee@x>", true}});
    MainFrame& frame = OpenScreen(cmd::kCarbonsScreen);
    OutgoingView* view = frame.outgoingView();
    EXPECT_EQ(frame.captionBar()->title(), "Carbon Copies");
    // This pointer is used again after the item has been shown, so the node's picture has to
    // change in place; rebuilding the tree would leave the pointer dangling.
    QTreeWidgetItem* unread = Node(kHello + " (Ivan)");
    ASSERT_NE(unread, nullptr);
    EXPECT_EQ(OutgoingView::ImageOf(unread), 5);
    EXPECT_EQ(OutgoingView::ImageOf(Node("Seen (Dee)")), 4);
    // The group's list shows it unread: listing marks nothing.
    ASSERT_TRUE(view->showsGroupList());
    EXPECT_EQ(view->groupList()->topLevelItem(0)->text(0), kHello);

    // Sets the starting value explicitly: one unread carbon copy. The change to 0 further down has
    // to come from showing the item, since the counters are not written by the test again.
    frame.WriteTodayCounters();
    EXPECT_EQ(settings::SettingsStore().Read(settings::kStatPersonal), 1);
    frame.OnHardwareKey(keymap::key::kRight);
    ASSERT_EQ(view->SelectedRecord(), 0);
    EXPECT_EQ(OutgoingView::ImageOf(unread), 4);
    // The home screen's count of unread carbon copies follows at once.
    EXPECT_EQ(settings::SettingsStore().Read(settings::kStatPersonal), 0);
    // Compares the drawn pixels as well, since a changed image number alone would not prove that
    // the visible icon was replaced.
    EXPECT_EQ(unread->icon(0).pixmap(16).toImage(),
              Node("Seen (Dee)")->icon(0).pixmap(16).toImage());
    // In this folder the pane names the sender; in the Outbox the same field holds the group.
    EXPECT_EQ(view->FieldText("sourceCaption"), "From:");
    EXPECT_EQ(view->FieldText("source"), "Ivan");
    EXPECT_EQ(view->FieldText("subject"), kHello);
    // The body in Unicode: Cyrillic stays Cyrillic (reformatted for the pane or not).
    EXPECT_TRUE(view->body()->toPlainText().contains(kHello));
    EXPECT_TRUE(view->body()->toPlainText().contains(kTest));
    // A question mark would be the usual trace of a character lost in conversion, and the text
    // itself contains none.
    EXPECT_FALSE(view->body()->toPlainText().contains('?'));
    EXPECT_TRUE(frame.Execute(cmd::kToggleAutoformat));
    // The body was stored with a blank line in front and a line end behind, and neither is shown.
    // The exact comparison is possible only now, after the switch of the formatting.
    EXPECT_EQ(view->body()->toPlainText(), kHello + "\n" + kTest);
    {
        // Reads the mark from the store, not from the tree. The outbox can be opened here because
        // the screen does not keep it.
        outbox::OutboxStore box;
        ASSERT_TRUE(box.Open());
        ASSERT_TRUE(box.Read(0));
        EXPECT_TRUE(box.item().read());
    }
    // A reply answers this carbon copy: its group and references.
    outbox::OutgoingItem item;
    ASSERT_TRUE(view->SelectedItem(&item));
    EXPECT_EQ(item.groupName, u"fido7.ru");
}

TEST_F(OutgoingScreensTest, SplitPositionsComeFromTheSettingsOrOneToTwo) {
    Add({{outbox::kFolderOutbox, "comp.a", "First"}});
    MainFrame& frame = OpenScreen(cmd::kOutboxScreen);
    QSplitter* splitter = frame.outgoingView()->splitter();
    QList<int> sizes = splitter->sizes();
    ASSERT_EQ(sizes.size(), 2);
    // The tree gets its 100 pixels; the pane the 200 or what is left of them.
    ASSERT_GT(splitter->height(), 150);
    EXPECT_EQ(sizes[0], 100);
    EXPECT_EQ(sizes[1], std::min(200, splitter->height() - 100 - splitter->handleWidth()));
    settings::SettingsStore store;
    EXPECT_EQ(store.Read(settings::kOutboxLayoutRow1), 0);

    store.Write(settings::kOutboxLayoutRow1, 90);
    store.Write(settings::kOutboxLayoutRow2, 140);
    EXPECT_TRUE(frame.Execute(cmd::kSentScreen));
    sizes = splitter->sizes();
    EXPECT_EQ(sizes[0], 90);
    // The user's split is kept.
    splitter->setSizes({40, 160});
    emit splitter->splitterMoved(40, 1);
    EXPECT_EQ(store.Read(settings::kOutboxLayoutRow1), splitter->sizes()[0]);
    EXPECT_EQ(store.Read(settings::kOutboxLayoutRow2), splitter->sizes()[1]);

    // On its side the window keeps positions of its own (OutboxLayoutCol1/2).
    const int upright = store.Read(settings::kOutboxLayoutRow1);
    store.Write(settings::kOutboxLayoutCol1, 110);
    store.Write(settings::kOutboxLayoutCol2, 1000);  // the pane takes what is left
    // A screen on its side with room for the item pane's finger-sized fields below the tree.
    frame.resize(frame.height() * 2, frame.width() * 2);
    QTest::qWait(50);
    EXPECT_EQ(splitter->sizes()[0], 110);
    splitter->setSizes({100, 1000});
    emit splitter->splitterMoved(100, 1);
    EXPECT_EQ(store.Read(settings::kOutboxLayoutCol1), splitter->sizes()[0]);
    EXPECT_EQ(store.Read(settings::kOutboxLayoutRow1), upright);
}

// Another program holds the outbox: the screen says so instead of listing, and the commands
// refuse without touching the holder's marker.
TEST_F(OutgoingScreensTest, ABusyOutboxIsNotListedAndCommandsRefuse) {
    Add({{outbox::kFolderOutbox, "comp.a", "First"}});
    // The other process takes the marker before the window opens, so the very first listing
    // already finds the outbox busy.
    settings::testing::MarkerHolderProcess other(std::u16string(settings::kOutboxBusy.name));
    ASSERT_TRUE(other.acquired());
    MainFrame& frame = OpenScreen(cmd::kOutboxScreen);
    EXPECT_TRUE(Tree().isEmpty());
    EXPECT_EQ(frame.outgoingView()->notice(), QString::fromStdU16String(shell::kOutboxBusyMessage));
    // The answer is set to yes, so the refusal below cannot come from a declined question.
    fixture_.questions.Answer(true);
    EXPECT_FALSE(frame.Execute(cmd::kDeleteAllOutgoing));
    EXPECT_EQ(fixture_.questions.told.last(),
              "Wait: " + QString::fromStdU16String(shell::kOutboxBusyMessage));
    EXPECT_EQ(OutboxHolder(), settings::MarkerHolder::kOtherProcess);
    other.Kill();
    // Counting has to wait for the end of the other process, since the listing would fail while it
    // holds the outbox. The item is still there, so the refused command deleted nothing.
    EXPECT_EQ(Count(outbox::kFolderOutbox), 1);
    // The test asks for a new listing explicitly; the notice gives way to the tree once the outbox
    // is free.
    frame.outgoingView()->Refill();
    EXPECT_EQ(Tree(), QStringList({"comp.a", "  First (Ann Smith)"}));
}

// While a synchronization runs, its worker may file carbon copies and pack the outbox: the
// screen still shows the folder, but deleting and packing wait for the run's end.
TEST_F(OutgoingScreensTest, DeleteAndPackWaitForARunningSynchronization) {
    {
        // Gives the synchronization a group to work on, which the delay then keeps busy. The block
        // closes it before the window opens.
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Create(0, u"alt.a", u"server", 14, 0));
    }
    Add({{outbox::kFolderOutbox, "comp.a", "First"}});
    {
        // The run leaves the outbox alone: the test looks at the window's refusals only.
        settings::SettingsStore store;
        store.WriteInt(settings::kNotPackDuringSync.name, 1);
    }
    MainFrame& frame = fixture_.Open();
    setenv("PELORIN_FAKE_TRANSPORT_FETCH_DELAY_MS", "3000", 1);
    QSignalSpy ended(&frame, &MainFrame::runEnded);
    ASSERT_TRUE(frame.Execute(cmd::kSynchronizeAll));
    // The run has to be active before the commands are tried, otherwise they would simply be
    // carried out.
    ASSERT_TRUE(WaitFor([&] { return frame.runActive(); }));
    ASSERT_TRUE(frame.Execute(cmd::kOutboxScreen));
    EXPECT_EQ(Tree(), QStringList({"comp.a", "  First (Ann Smith)"}));
    for (int32_t command : {cmd::kDeleteSelected, cmd::kDeleteAllOutgoing, cmd::kPackOutgoing}) {
        // With yes prepared, a refusal can only be due to the running synchronization.
        fixture_.questions.Answer(true);
        EXPECT_FALSE(frame.Execute(command)) << command;
        EXPECT_EQ(fixture_.questions.told.last(),
                  "Wait: A synchronization is running. This can be done when it has ended.");
    }
    EXPECT_FALSE(frame.StripAction(cmd::kDeleteAllOutgoing)->isEnabled());
    EXPECT_EQ(Count(outbox::kFolderOutbox), 1);
    frame.RequestStop();
    // The buttons are checked only after the run has really ended, because RequestStop merely asks
    // for it.
    ASSERT_TRUE(WaitFor([&] { return ended.count() > 0; }));
    EXPECT_TRUE(frame.StripAction(cmd::kDeleteAllOutgoing)->isEnabled());
}

TEST_F(OutgoingScreensTest, PackShowsItsProgressAndListsTheFolderAnew) {
    // The records are Gone 0, Kept 1 and Sent 2. Packing drops the deleted 0, so Kept becomes 0
    // and Sent becomes 1, which leaves 2 records.
    Add({{outbox::kFolderOutbox, "comp.a", "Gone"},
         {outbox::kFolderOutbox, "comp.a", "Kept"},
         {outbox::kFolderSentItems, "comp.a", "Sent"}});
    {
        outbox::OutboxStore box;
        ASSERT_TRUE(box.Open());
        ASSERT_TRUE(box.Delete(0));
    }
    MainFrame& frame = OpenScreen(cmd::kOutboxScreen);
    OutgoingView* view = frame.outgoingView();
    // The deleted item is not listed, so the first item after the group node is record 1.
    frame.OnHardwareKey(keymap::key::kRight);
    ASSERT_EQ(view->SelectedRecord(), 1);
    EXPECT_TRUE(frame.Execute(cmd::kPackOutgoing));
    EXPECT_TRUE(frame.progressBar()->isVisible());
    // Execute returns while the pack is still running, so bar and state can be observed here.
    EXPECT_TRUE(frame.runActive());
    // Both conditions are needed: the run can be over before the tree has been listed again with
    // the new numbers.
    ASSERT_TRUE(WaitFor([&] { return !frame.runActive() && view->SelectedRecord() == 0; }));
    EXPECT_TRUE(WaitFor([&] { return !frame.progressBar()->isVisible(); }));
    // The item shown before is shown again under its new number.
    EXPECT_EQ(view->FieldText("subject"), "Kept");
    EXPECT_EQ(Tree(), QStringList({"comp.a", "  Kept (Ann Smith)"}));
    outbox::OutboxStore box;
    ASSERT_TRUE(box.Open());
    EXPECT_EQ(box.Count(), 2);
    EXPECT_TRUE(fixture_.questions.told.isEmpty())
        << fixture_.questions.told.join("\n").toStdString();
}

TEST_F(OutgoingScreensTest, ScrollKeysMoveTheBodyAndTapAndHoldOffersTheTools) {
    QString lines;
    for (int i = 0; i < 80; ++i)
        lines += QStringLiteral("Line %1\r\n").arg(i);
    Add({{outbox::kFolderOutbox, "comp.a", "Long", "Ann <ann@x>", false, lines}});
    {
        settings::SettingsStore store;
        store.WriteInt(settings::kReformatDisable.name, 1);
    }
    MainFrame& frame = OpenScreen(cmd::kOutboxScreen);
    OutgoingView* view = frame.outgoingView();
    frame.OnHardwareKey(keymap::key::kRight);
    ASSERT_TRUE(view->showsItem());
    QScrollBar* bar = view->body()->verticalScrollBar();
    ASSERT_EQ(bar->value(), 0);
    EXPECT_TRUE(frame.ExecuteAction(keymap::Action::kOutboxScrollLineDown));
    EXPECT_EQ(bar->value(), 1);
    // "Outbox: Scroll Page Down": a page less one line, one line at a time, then it stops.
    const int page =
        view->body()->viewport()->height() / QFontMetrics(view->body()->font()).lineSpacing() - 1;
    ASSERT_GT(page, 2);
    frame.OnHardwareKey(keymap::key::kDown);
    EXPECT_LT(bar->value(), 1 + page);
    EXPECT_TRUE(WaitFor([&] { return bar->value() == 1 + page; }, 2000));
    QTest::qWait(100);
    EXPECT_EQ(bar->value(), 1 + page);
    frame.OnHardwareKey(keymap::key::kUp);
    EXPECT_TRUE(WaitFor([&] { return bar->value() == 1; }, 2000));

    // Right mouse button (tap-and-hold on a phone): the Tools menu, on the item under it.
    QTreeWidget* tree = view->tree();
    const QRect group = tree->visualItemRect(tree->topLevelItem(0));
    emit tree->customContextMenuRequested(group.center());
    EXPECT_EQ(view->SelectedGroupNodeText(), "comp.a");
    EXPECT_TRUE(WaitFor([&] { return frame.toolsMenu()->isVisible(); }, 2000));
    frame.toolsMenu()->hide();
}

}  // namespace
}  // namespace ui::testing
