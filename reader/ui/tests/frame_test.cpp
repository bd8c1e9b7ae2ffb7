// The window over the test transports (Alpha: signature 0, Beta: 51, High: 40000): start-up,
// the group list and its commands, transports, runs and their stop, the About pages, the
// screen modes and keys.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidgetItem>

#include <filesystem>
#include <fstream>
#include "platform/codepage.h"
#include "platform/registry.h"
#include "platform/tests/temp_device.h"
#include "reader/shell/command_line.h"
#include "reader/shell/group_rows.h"
#include "reader/shell/thread_tree.h"
#include "reader/ui/article_viewer.h"
#include "reader/ui/caption_bar.h"
#include "reader/ui/page_view.h"
#include "reader/ui/progress_bar.h"
#include "reader/ui/reader_view.h"
#include "reader/ui/search_dialog.h"
#include "reader/ui/start_view.h"
#include "reader/ui/tests/frame_fixture.h"
#include "shared/groupdb/maintenance.h"
#include "shared/groupdb/tests/group_fixture.h"
#include "shared/message/mime_article.h"

namespace ui::testing {
namespace {

namespace cmd = shell::cmd;
namespace md = keymap::mode;
using groupdb::testing::MakeRecord;
using groupdb::testing::Utc;

// The fixture works in two steps: a test first builds group files with MakeGroup, then opens the
// window over them with fixture_.Open(). Groups made after that are not part of the list the
// window loads at start-up. The window's results are then read from three sides: the rows on the
// screen, the stored settings, and the files in the group folder.
class FrameTest : public ::testing::Test {
  protected:
    FrameTest() : fixture_(FAKE_TRANSPORT_DIR) {}
    // The delay is a process-wide variable, so without this reset it would slow the fetches of
    // later tests in the same process. It stands in TearDown because googletest runs that even
    // after a failed ASSERT has left the test body early.
    void TearDown() override { unsetenv("PELORIN_FAKE_TRANSPORT_FETCH_DELAY_MS"); }

    // A group with `unread` unread and `read` read articles.
    void MakeGroup(const std::u16string& name, int32_t signature, int unread, int read = 0,
                   const std::u16string& server = u"server") {
        // The database object is local, so the group is released on return and the window or the
        // test can open it. A failed ASSERT leaves only this helper, not the calling test, which
        // then goes on with an incomplete group.
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Create(signature, name, server, 14, 0));
        // Dated today, so that a pack keeps them.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Unread articles come first: with unread = 2 and read = 1, numbers 0 and 1 stay unread
        // and number 2 is marked read, which the list later shows as "3 2 0". The index also
        // serves as the minute of the date and as the message id, so ids differ within a group and
        // the total must stay below 60.
        for (int i = 0; i < unread + read; ++i) {
            groupdb::ArticleRecord record =
                MakeRecord("<" + std::to_string(i) + "@x>", "",
                           Utc(now.date().year(), now.date().month(), now.date().day(), 0, i, 0));
            const std::string text = "text\n";
            int32_t n = -1;
            ASSERT_TRUE(db.AddArticle(&record, &text, nullptr, true, &n));
            if (i >= unread)
                db.SetRead(n, true);
        }
    }
    // Looks for the group's .eco file itself and not for a row in the list, so it tells whether an
    // unsubscription reached the disk.
    bool GroupExists(const std::u16string& name) {
        return platform::FileExists(std::u16string(kTestFolder) + u"\\" + name + u".eco");
    }
    // Reads through a new store object on each call, so the value is what the window has stored by
    // now.
    int32_t Setting(const settings::IntSetting& setting) {
        settings::SettingsStore store;
        return store.ReadInt(setting.name);
    }
    bool RunAndWait(MainFrame& frame, int32_t command) {
        // The spy must exist before the command starts, since it counts only signals emitted after
        // its construction; a run that ended quickly would otherwise be missed. The result is
        // false both for a refused command and for a run that did not end within the wait.
        QSignalSpy ended(&frame, &MainFrame::runEnded);
        if (!frame.Execute(command))
            return false;
        return WaitFor([&] { return ended.count() > 0; });
    }

    // Members are built in this order and destroyed in reverse, so the window fixture lives wholly
    // within the lifetime of the temporary device. Swapping the two lines would break that.
    platform::testing::TempDevice device_;
    FrameFixture fixture_;
};

// The rows are read behind the start page: the list shows them the moment it shows, without
// its own deferral (a minute here).
TEST_F(FrameTest, ShowsTheGroupListReadBehindTheStartPageAtOnce) {
    MakeGroup(u"alt.a", 0, 2, 1);
    MakeGroup(u"feed", 51, 3);
    fixture_.startDelayMs = 500;
    fixture_.listLoadDelayMs = 60000;
    MainFrame& frame = fixture_.Open(false);
    EXPECT_EQ(frame.mode(), md::kStartPage);
    ASSERT_TRUE(WaitFor([&] { return frame.mode() == md::kGroupList; }));
    EXPECT_FALSE(frame.groupList()->loading());
    EXPECT_EQ(fixture_.Rows(), QStringList({"alt.a 3 2 0"}));
    EXPECT_EQ(frame.captionBar()->counter(), "1/1");
    EXPECT_EQ(Setting(settings::kStatCount), 2);
    EXPECT_EQ(Setting(settings::kStatAll), 6);
    // Later loads read the folder again, after the list's deferral.
    MakeGroup(u"alt.b", 0, 1);
    frame.groupList()->Reload();
    EXPECT_TRUE(frame.groupList()->loading());
}

// Follows one window from the start page through each of the three transports and back. The list
// shows only groups with the signature of the selected transport, while the counters take in all
// three groups.
TEST_F(FrameTest, StartsOnTheStartPageThenListsTheGroupsOfTheTransport) {
    MakeGroup(u"alt.a", 0, 2, 1);
    MakeGroup(u"alt.b", 0, 0, 1);
    MakeGroup(u"feed", 51, 3);
    MainFrame& frame = fixture_.Open(false);
    EXPECT_EQ(frame.mode(), md::kStartPage);
    EXPECT_EQ(frame.startView()->shownPage(), "start");
    // Both conditions are awaited together: the mode can change before the rows are loaded, and
    // the checks below need the filled list.
    ASSERT_TRUE(
        WaitFor([&] { return frame.mode() == md::kGroupList && fixture_.Rows().size() == 2; }));
    EXPECT_EQ(fixture_.Rows(), QStringList({"alt.a 3 2 0", "alt.b 1 0 0"}));
    EXPECT_EQ(frame.captionBar()->title(), "Subscribed Groups");
    EXPECT_EQ(frame.captionBar()->counter(), "1/2");
    EXPECT_TRUE(frame.banner()->isVisible());
    EXPECT_TRUE(frame.banner()->toPlainText().contains("Alpha"));
    EXPECT_EQ(frame.groupList()->headerItem()->text(0), "Alpha");
    // The Today counters count every group, listed or not.
    EXPECT_EQ(Setting(settings::kStatCount), 3);
    // Worked out from the groups above: 3 + 1 + 3 = 7 articles in all, and 2 + 0 + 3 = 5 unread.
    // "feed" counts here although it belongs to Beta and is not in the list.
    EXPECT_EQ(Setting(settings::kStatAll), 7);
    EXPECT_EQ(Setting(settings::kStatNew), 5);

    // The Transport menu lists the three loadable test transports, the current one checked.
    EXPECT_TRUE(frame.transportButton()->isVisible());
    frame.RefreshCommandBar();
    const QList<QAction*> items = frame.transportMenu()->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_TRUE(items[0]->isChecked());
    // Transport commands are numbered from kTransportFirst by position in the menu, so + 1 is the
    // second entry. What gets stored is the signature, 51, and not the position 1.
    EXPECT_TRUE(frame.Execute(cmd::kTransportFirst + 1));  // Beta
    ASSERT_TRUE(WaitFor([&] { return fixture_.Rows() == QStringList({"feed 3 3 0"}); }));
    EXPECT_EQ(Setting(settings::kLastSelectedTransport), 51);
    EXPECT_EQ(frame.groupList()->headerItem()->text(0), "Beta");

    // The right arrow in the list is "Transport: Next" (Beta to High, no groups there), the
    // left one "Transport: Previous".
    QTest::keyClick(frame.groupList(), Qt::Key_Right);
    ASSERT_TRUE(WaitFor([&] { return frame.transports().selectedIndex() == 2; }));
    // An empty list alone proves nothing, because it could also be empty while still loading; the
    // loading flag tells the two apart.
    EXPECT_TRUE(
        WaitFor([&] { return fixture_.Rows().isEmpty() && !frame.groupList()->loading(); }));
    // Two steps back from index 2: High to Beta to Alpha. The second key is sent without waiting
    // for Beta's list, so the window has to take a change of transport at that point and still end
    // with Alpha's two rows.
    QTest::keyClick(frame.groupList(), Qt::Key_Left);
    QTest::keyClick(frame.groupList(), Qt::Key_Left);
    EXPECT_TRUE(WaitFor([&] { return fixture_.Rows().size() == 2; }));
    EXPECT_EQ(Setting(settings::kLastSelectedTransport), 0);
}

// A group file handed over from the desktop opens its group whichever transport is current:
// the group's own transport becomes current. A group of a transport that is not loaded is
// refused with a message.
TEST_F(FrameTest, AGroupFileOfTheOtherTransportOpensThroughItsOwn) {
    MakeGroup(u"local.test", 0, 2);
    MakeGroup(u"feed", 51, 1);
    MakeGroup(u"orphan", 7777, 1);
    {
        settings::SettingsStore store;
        store.Write(settings::kLastSelectedTransport, 51);
    }
    MainFrame& frame = fixture_.Open();
    ASSERT_EQ(fixture_.Rows(), QStringList({"feed 1 1 0"}));
    const shell::CommandLineFile handled =
        shell::HandleCommandLineFile(device_.Host("My Documents/NewsGroups/local.test.eco"));
    ASSERT_TRUE(handled.error.empty()) << platform::Utf16ToUtf8(handled.error);
    frame.OpenRememberedGroup();
    ASSERT_TRUE(WaitFor([&] {
        return frame.mode() == md::kThreadList && frame.readerView()->tree()->listReady();
    }));
    EXPECT_EQ(frame.captionBar()->title(), "local.test");
    EXPECT_EQ(frame.readerView()->tree()->ItemCount(), 2);
    EXPECT_EQ(frame.transports().selected()->signature, 0);
    EXPECT_EQ(Setting(settings::kLastSelectedTransport), 0);
    EXPECT_TRUE(fixture_.questions.told.isEmpty())
        << fixture_.questions.told.join("\n").toStdString();

    frame.SetMode(md::kGroupList);
    ASSERT_TRUE(shell::HandleCommandLineFile(device_.Host("My Documents/NewsGroups/orphan.eco"))
                    .error.empty());
    frame.OpenRememberedGroup();
    EXPECT_EQ(fixture_.questions.told,
              QStringList{"Error: The group orphan belongs to a transport that is not installed: "
                          "it cannot be opened."});
    EXPECT_EQ(frame.mode(), md::kGroupList);
    EXPECT_EQ(frame.transports().selected()->signature, 0);
}

// A settings store that cannot be read: the window says so when it starts, and a tapped group
// that cannot be opened without the settings says so too, instead of nothing happening.
TEST_F(FrameTest, ADamagedSettingsStoreIsSaid) {
    MakeGroup(u"alt.a", 0, 1);
    platform::CloseRegistryStore();
    platform::testing::WriteHostFile(platform::RegistryFilePath(), std::string(8192, 'x'));
    for (const char* suffix : {"-wal", "-shm"})
        std::remove((platform::RegistryFilePath() + suffix).c_str());
    platform::CloseRegistryStore();
    MainFrame& frame = fixture_.Open();
    ASSERT_TRUE(WaitFor([&] { return !fixture_.questions.told.isEmpty(); }));
    EXPECT_TRUE(fixture_.questions.told[0].startsWith("Error: The settings cannot be read"))
        << fixture_.questions.told.join("\n").toStdString();
    ASSERT_TRUE(fixture_.SelectRow("alt.a"));
    QTest::keyClick(frame.groupList(), Qt::Key_Return);
    EXPECT_EQ(fixture_.questions.told.size(), 2);
    EXPECT_EQ(frame.mode(), md::kGroupList);
    platform::CloseRegistryStore();
    std::remove(platform::RegistryFilePath().c_str());
}

// A new user's empty group list says what to do; it says nothing once there is a group.
TEST_F(FrameTest, AnEmptyGroupListSaysWhatToDo) {
    MainFrame& frame = fixture_.Open();
    QLabel* hint = frame.groupList()->findChild<QLabel*>(QStringLiteral("emptyHint"));
    ASSERT_NE(hint, nullptr);
    ASSERT_TRUE(WaitFor([&] { return hint->isVisible(); }));
    EXPECT_TRUE(hint->text().contains("Tap Subscribe")) << hint->text().toStdString();
    MakeGroup(u"alt.a", 0, 1);
    frame.groupList()->Reload();
    ASSERT_TRUE(WaitFor([&] { return !frame.groupList()->loading(); }));
    QTest::qWait(50);
    EXPECT_FALSE(hint->isVisible());
}

TEST_F(FrameTest, UnsubscribeAsksAndRemovesOnlyOnYes) {
    MakeGroup(u"alt.a", 0, 1);
    MakeGroup(u"alt.b", 0, 1);
    MainFrame& frame = fixture_.Open();
    ASSERT_TRUE(fixture_.SelectRow("alt.b"));
    // The answer has to be set before the command, because the question is asked and answered
    // inside Execute.
    fixture_.questions.Answer(false);
    // Execute returns true even though the user said no: here the result means that the command
    // was handled, not that the group is gone. Only the file and the rows show that.
    EXPECT_TRUE(frame.Execute(cmd::kUnsubscribe));
    EXPECT_EQ(fixture_.questions.asked,
              QStringList({"Unsubscribe: Are you sure to unsubscribe group alt.b?"}));
    EXPECT_TRUE(GroupExists(u"alt.b"));
    EXPECT_EQ(fixture_.Rows().size(), 2);

    fixture_.questions.Answer(true);
    // The row is not selected again, so this also relies on the selection staying on "alt.b" after
    // the declined question.
    EXPECT_TRUE(frame.Execute(cmd::kUnsubscribe));
    EXPECT_FALSE(GroupExists(u"alt.b"));
    EXPECT_TRUE(GroupExists(u"alt.a"));
    EXPECT_EQ(fixture_.Rows(), QStringList({"alt.a 1 1 0"}));
    EXPECT_EQ(Setting(settings::kStatCount), 1);
}

// Runs the commands one after another on a single selected row. SelectRow is called once, so the
// selection has to survive each update of the row.
TEST_F(FrameTest, GroupCommandsChangeTheRowAndTheCounters) {
    MakeGroup(u"alt.a", 0, 3);
    MainFrame& frame = fixture_.Open();
    ASSERT_TRUE(fixture_.SelectRow("alt.a"));
    EXPECT_TRUE(frame.Execute(cmd::kMarkAllRead));
    EXPECT_EQ(fixture_.Rows(), QStringList({"alt.a 3 0 0"}));
    // The counter of new articles is rewritten by the command itself; nothing here refreshes it.
    EXPECT_EQ(Setting(settings::kStatNew), 0);
    EXPECT_TRUE(frame.Execute(cmd::kMarkAllUnread));
    EXPECT_EQ(fixture_.Rows(), QStringList({"alt.a 3 3 0"}));
    EXPECT_TRUE(frame.Execute(cmd::kTogglePassive));
    EXPECT_EQ(Setting(settings::kStatPassive), 1);
    fixture_.questions.Answer(true);
    EXPECT_TRUE(frame.Execute(cmd::kDeleteAllArticles));
    // The whole list of questions is compared, so this also proves that marking read, marking
    // unread and toggling passive asked nothing.
    EXPECT_EQ(fixture_.questions.asked,
              QStringList({"Delete: Are you sure to delete all articles from selected group?"}));
    // Deleting the articles empties the group but keeps it: the row stays, with a total of 0.
    EXPECT_EQ(fixture_.Rows(), QStringList({"alt.a 0 0 0"}));
}

TEST_F(FrameTest, BusyGroupIsListedAsBusyAndEveryCommandRefuses) {
    MakeGroup(u"alt.busy", 0, 2);
    groupdb::GroupDatabase holder;  // another holder: a view or a run of this process
    // An open GroupDatabase object makes the group busy even for other objects in the same
    // process, so no second program is needed. It is opened before the window, which therefore
    // meets the busy group while loading the list.
    ASSERT_TRUE(holder.Open(u"alt.busy"));
    MainFrame& frame = fixture_.Open();
    EXPECT_EQ(frame.groupList()->StateOf("alt.busy"), shell::GroupState::kBusy);
    ASSERT_TRUE(fixture_.SelectRow("alt.busy"));
    const QString busy = "Wait: Selected group is busy. Please wait.";
    int expected = 0;
    // Each refused command must add exactly one message, so the expected number grows by one per
    // pass; a silent refusal or a doubled message stops the test at the command printed with it.
    for (int32_t command :
         {cmd::kDeleteAllArticles, cmd::kUnsubscribe, cmd::kMarkAllRead, cmd::kMarkAllUnread,
          cmd::kTogglePassive, cmd::kSynchronizeGroup, cmd::kPackGroup, cmd::kGroupProperties}) {
        frame.Execute(command);
        ++expected;
        ASSERT_EQ(fixture_.questions.told.size(), expected) << command;
        EXPECT_EQ(fixture_.questions.told.last(), busy) << command;
    }
    QTest::keyClick(frame.groupList(), Qt::Key_Return);  // opening it
    EXPECT_EQ(fixture_.questions.told.size(), expected + 1);
    // No question was recorded, so the busy check comes before the confirmation, also for the
    // commands that delete or unsubscribe.
    EXPECT_TRUE(fixture_.questions.asked.isEmpty());
    EXPECT_TRUE(GroupExists(u"alt.busy"));
    // The holder lets go before the group is read again. Two unread articles are still there, so
    // neither marking all read nor deleting got through.
    holder.Close();
    EXPECT_EQ(shell::ReadGroupRow(u"alt.busy").counts.unread, 2);
}

TEST_F(FrameTest, AutorestoreAsksAtLoadAndFollowsTheAnswer) {
    // Both answers run in one test body, so each pass must leave nothing behind for the next: the
    // question list is cleared, the window closed and the group removed.
    for (bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        MakeGroup(u"alt.a", 0, 2);
        // The backup is taken while both articles are unread, and the change that follows marks
        // them read. The unread number thus tells the two states apart: 2 after a restore, 0 when
        // the current database was kept.
        ASSERT_TRUE(groupdb::Backup(u"alt.a"));
        {
            // The inner block closes the database before the window opens; a group still held here
            // would be busy for the window.
            groupdb::GroupDatabase db;  // a change after the backup: lost by a restore
            ASSERT_TRUE(db.Open(u"alt.a"));
            ASSERT_TRUE(db.SetAllRead(true));
        }
        fixture_.questions.asked.clear();
        fixture_.questions.Answer(yes);
        // The question comes up while the window loads its groups, within Open(), so the answer is
        // prepared above.
        MainFrame& frame = fixture_.Open();
        EXPECT_EQ(fixture_.questions.asked,
                  QStringList({"Autorestore: WARNING\r\nGroup database alt.a will be restored "
                               "from backup. Are you sure?"}));
        // The backup is gone after either answer, so declining is final and the same question does
        // not return at the next start.
        EXPECT_FALSE(groupdb::HasBackup(u"alt.a"));
        EXPECT_TRUE(WaitFor([&] { return fixture_.Rows().size() == 1; }));
        EXPECT_EQ(fixture_.Rows(), QStringList({yes ? "alt.a 2 2 0" : "alt.a 2 0 0"}));
        EXPECT_EQ(frame.groupList()->StateOf("alt.a"), shell::GroupState::kReady);
        // The window goes first, then the group, so that the second pass can create "alt.a" anew
        // under the same name.
        fixture_.Close();
        groupdb::Unsubscribe(nullptr, u"alt.a");
    }
}

// Goes through one complete run and then two interrupted ones. The order matters: the pack has to
// run before the fetch delay is set, and the stop from the icon before Exit, which closes the
// window.
TEST_F(FrameTest, PackAndStopARunAndExitWaitsForIt) {
    MakeGroup(u"alt.a", 0, 2);
    {
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Open(u"alt.a"));
        ASSERT_TRUE(db.Delete(0));
    }
    MainFrame& frame = fixture_.Open();
    // RunAndWait returns only after runEnded, so the database can be opened below without meeting
    // the run. Of the two records the deleted one is dropped, which leaves 1.
    ASSERT_TRUE(RunAndWait(frame, cmd::kPackDatabase));
    EXPECT_TRUE(fixture_.questions.told.isEmpty())
        << fixture_.questions.told.join("\n").toStdString();
    {
        // This block must close the database again before the synchronization starts, or the test
        // itself would keep the group busy.
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Open(u"alt.a"));
        EXPECT_EQ(db.RecordCount(), 1);
    }

    // A slow server: the run is stopped from the progress icon. "No" leaves it running.
    setenv("PELORIN_FAKE_TRANSPORT_FETCH_DELAY_MS", "3000", 1);
    // Created after the pack, so it starts at 0 and counts only the end of the synchronization;
    // that is why exactly 1 is expected further down.
    QSignalSpy ended(&frame, &MainFrame::runEnded);
    ASSERT_TRUE(frame.Execute(cmd::kSynchronizeAll));
    ASSERT_TRUE(WaitFor([&] { return frame.progressBar()->isVisible(); }));
    EXPECT_FALSE(frame.Execute(cmd::kSynchronizeAll));  // one run at a time
    EXPECT_EQ(fixture_.questions.told.last(),
              "Wait: A synchronization is running. This can be done when it has ended.");
    // Nothing else loads the plug-in the run works with: no subscription, no properties.
    for (const int32_t command : {cmd::kSubscribe, cmd::kSubscribeScreen, cmd::kGroupProperties}) {
        // The messages are cleared on each pass so that the comparison covers this command alone:
        // exactly one message, and no second one about the group.
        fixture_.questions.told.clear();
        EXPECT_FALSE(frame.Execute(command)) << command;
        EXPECT_EQ(fixture_.questions.told,
                  QStringList({"Wait: A synchronization is running. This can be done when it has "
                               "ended."}))
            << command;
    }
    // The button is disabled as well, so the refusal does not depend on the message alone. It must
    // come back once the run has ended.
    EXPECT_FALSE(frame.StripAction(cmd::kSendAll)->isEnabled());
    fixture_.questions.asked.clear();
    fixture_.questions.Answer(false);
    // The signal is emitted directly in place of a tap. Its handler runs within the emit, so the
    // question can be checked on the next line without a wait.
    emit frame.progressBar()->iconTapped();
    EXPECT_EQ(fixture_.questions.asked,
              QStringList({"User break: Are you sure to terminate current process?"}));
    EXPECT_TRUE(frame.driver().Running());
    fixture_.questions.Answer(true);
    emit frame.progressBar()->iconTapped();
    // A confirmed stop is only a request: the text changes at once, but the run ends later and
    // reports through runEnded.
    EXPECT_EQ(frame.progressBar()->text(), "Waiting for termination...");
    // The limit of 5000 is above the fetch delay of 3000 ms, so a fetch that is already waiting
    // can still finish before the test gives up.
    ASSERT_TRUE(WaitFor([&] { return ended.count() == 1; }, 5000));
    EXPECT_TRUE(fixture_.questions.told.last().contains("Process aborted by user"))
        << fixture_.questions.told.join("\n").toStdString();
    EXPECT_TRUE(frame.StripAction(cmd::kSendAll)->isEnabled());

    // Exit during a run asks it to stop and closes once it has ended, without a message.
    const int told = fixture_.questions.told.size();
    // The second run starts in the same window, with the number of messages remembered just
    // before. The interrupted run above did report itself, so an equal number at the end shows
    // that Exit suppresses that report.
    ASSERT_TRUE(frame.Execute(cmd::kSynchronizeAll));
    ASSERT_TRUE(WaitFor([&] { return frame.driver().Running(); }));
    frame.Execute(cmd::kExit);
    // The window has to stay open here, because the run still works for it; it hides only after
    // the run is over.
    EXPECT_TRUE(frame.isVisible());
    EXPECT_EQ(frame.progressBar()->text(), "Waiting for termination...");
    EXPECT_TRUE(WaitFor([&] { return !frame.isVisible(); }, 5000));
    EXPECT_FALSE(frame.driver().Running());
    EXPECT_EQ(fixture_.questions.told.size(), told);
    // The interrupted run must release its group too, otherwise the group would stay busy.
    EXPECT_FALSE(groupdb::GroupDatabase::IsBusy(u"alt.a"));
}

TEST_F(FrameTest, AboutPagesCycleAndOkReturns) {
    {
        // The name is stored before the window opens, and the store is closed again by the block;
        // the About page is then expected to show the name as written.
        settings::SettingsStore store;
        store.Write(settings::kLastUserName, u"Ann <ann@example.org>");
    }
    MainFrame& frame = fixture_.Open();
    ASSERT_TRUE(frame.Execute(cmd::kAbout));
    EXPECT_EQ(frame.mode(), md::kStartPage);
    StartView* start = frame.startView();
    EXPECT_EQ(start->shownPage(), "about");
    EXPECT_TRUE(start->page()->toPlainText().contains("Ann <ann@example.org>"));
    EXPECT_TRUE(start->page()->toPlainText().contains("3.3 (Build 3.3.0.11)"));
    // The three links are followed in turn and the last one leads back, so the page name is
    // "about" again. Only this end state is checked, not the two pages in between.
    for (const char* link : {"#awards", "#thanx", "#about"}) {
        emit start->page()->linkTapped(link);
    }
    EXPECT_EQ(start->shownPage(), "about");
    // OK leads back to the screen from which About was opened, here the group list.
    emit start->page()->linkTapped("#ok");
    EXPECT_EQ(frame.mode(), md::kGroupList);
    EXPECT_FALSE(frame.fullScreen());

    // With no group to hand over, a reader screen leads back to the group list without a word.
    frame.SetMode(md::kThreadList);
    // The way back is not immediate: the mode is set first and the window corrects it afterwards,
    // hence the wait.
    EXPECT_TRUE(WaitFor([&] { return frame.mode() == md::kGroupList; }));
    EXPECT_TRUE(fixture_.questions.told.isEmpty());
}

TEST_F(FrameTest, ScreenModesMenusAndStrips) {
    MakeGroup(u"alt.a", 0, 1);
    MainFrame& frame = fixture_.Open();
    // The group list's strip and the Tools menu of a frame with several transports.
    EXPECT_NE(frame.StripAction(cmd::kSynchronizeAll), nullptr);
    EXPECT_EQ(frame.StripAction(cmd::kSynchronizeAll)->toolTip(), "Synchronize All");
    settings::SettingsStore store;
    // Opening the group: the reader screen the user had last (152 or 0 reads as 128).
    store.Write(settings::kLastReaderViewMode, 152);
    ASSERT_TRUE(fixture_.SelectRow("alt.a"));
    QTest::keyClick(frame.groupList(), Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return frame.mode() == md::kSplit; }));
    EXPECT_EQ(frame.captionBar()->title(), "alt.a");
    EXPECT_TRUE(groupdb::GroupDatabase::IsBusy(u"alt.a"));  // held while shown
    EXPECT_NE(frame.StripAction(cmd::kReturnToGroups), nullptr);
    EXPECT_TRUE(frame.StripAction(cmd::kReplyToGroup)->isVisible());
    EXPECT_FALSE(frame.StripAction(cmd::kToggleStructured)->isVisible());
    EXPECT_FALSE(frame.banner()->isVisible());

    // Mode cycle of "Screen: Toggle View Mode" and "Return to Groups" from the article.
    EXPECT_TRUE(frame.ExecuteAction(keymap::Action::kToggleViewMode));
    EXPECT_EQ(frame.mode(), md::kThreadList);
    EXPECT_TRUE(frame.banner()->isVisible());
    EXPECT_TRUE(frame.ExecuteAction(keymap::Action::kToggleViewMode));
    EXPECT_EQ(frame.mode(), md::kArticle);
    EXPECT_TRUE(frame.Execute(cmd::kReturnToGroups));
    EXPECT_EQ(frame.mode(), md::kThreadList);
    EXPECT_TRUE(frame.Execute(cmd::kReturnToGroups));
    EXPECT_EQ(frame.mode(), md::kGroupList);
    EXPECT_FALSE(groupdb::GroupDatabase::IsBusy(u"alt.a"));
    EXPECT_EQ(Setting(settings::kLastReaderViewMode), md::kThreadList);

    // Full screen hides the command bar and the banner and shows the clock.
    frame.ToggleFullScreen();
    EXPECT_FALSE(frame.commandBar()->isVisible());
    EXPECT_FALSE(frame.banner()->isVisible());
    EXPECT_TRUE(frame.captionBar()->clockShown());
    emit frame.captionBar()->fullScreenTapped();
    EXPECT_TRUE(frame.commandBar()->isVisible());
    EXPECT_FALSE(frame.captionBar()->clockShown());

    // Outgoing screens and a composer that is declined.
    EXPECT_TRUE(frame.Execute(cmd::kOutboxScreen));
    EXPECT_EQ(frame.mode(), md::kOutbox);
    EXPECT_EQ(frame.captionBar()->title(), "Outbox");
    frame.SetMode(md::kNewArticle);
    EXPECT_FALSE(frame.captionBar()->isVisible());
    fixture_.questions.Answer(true);
    EXPECT_TRUE(frame.Execute(cmd::kDecline));
    EXPECT_EQ(frame.mode(), md::kOutbox);
    EXPECT_EQ(fixture_.questions.asked.last(), "Decline: Are you sure to decline entered article?");
}

}  // namespace
}  // namespace ui::testing

namespace ui::testing {
namespace {

// Adds one threaded group to the base fixture. The unnamed namespace reopened above is the same
// one as before within this source file, so FrameTest is visible here.
class ReaderScreensTest : public FrameTest {
  protected:
    // "alt.t": a thread of three (start, reply, reply to the reply) and a second thread start;
    // all unread, texts stored.
    void MakeThreads() {
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Create(0, u"alt.t", u"server", 14, 0));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const auto at = [&](int minute) {
            return Utc(now.date().year(), now.date().month(), now.date().day(), 0, minute, 0);
        };
        // Record numbers follow the order of this table: 0, 1 and 2 are the thread and 3 is the
        // single article. The tests below use these numbers directly, so a new entry belongs at
        // the end. "parent" holds the id of the article answered, and an empty one starts a
        // thread.
        const struct {
            const char* id;
            const char* parent;
            const char* subject;
            int minute;
        } articles[] = {
            {"<a@x>", "", "First thread", 1},
            {"<b@x>", "<a@x>", "Re: First thread", 2},
            {"<c@x>", "<b@x>", "Re: Re: First thread", 3},
            {"<d@x>", "", "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82", 4},
        };
        for (const auto& a : articles) {
            groupdb::ArticleRecord record =
                MakeRecord(a.id, a.parent, at(a.minute), "Ann <ann@x>", a.subject);
            const std::string text = std::string("Body of ") + a.id + "\n";
            int32_t n = -1;
            ASSERT_TRUE(db.AddArticle(&record, &text, nullptr, true, &n));
        }
        // 65001 is the Windows number for UTF-8. The last subject is stored as UTF-8 bytes, so the
        // group needs this code page for the subject to be read as Cyrillic by the filter and the
        // file name.
        ASSERT_TRUE(db.SetCodePage(65001));
    }
    // Needs MakeThreads to have run before. It uses EXPECT throughout because ASSERT cannot be
    // used in a function that returns a value. It returns only when the mode is reached and the
    // tree reports its list ready, so callers can read items and selection at once.
    MainFrame& OpenGroup(int32_t mode) {
        MainFrame& frame = fixture_.Open();
        settings::SettingsStore store;
        store.Write(settings::kLastReaderViewMode, mode);
        EXPECT_TRUE(fixture_.SelectRow("alt.t"));
        QTest::keyClick(frame.groupList(), Qt::Key_Return);
        EXPECT_TRUE(WaitFor(
            [&] { return frame.mode() == mode && frame.readerView()->tree()->listReady(); }));
        return frame;
    }
};

// The frame's commands as a table of command and what it does, each run through the frame's
// one dispatcher from the screen it is offered in: the font commands, the open group's
// properties (the transport's dialog, then the group opened anew), the properties of the group
// selected in the list, and the setting toggles.
TEST_F(ReaderScreensTest, CommandsDoWhatTheTableSays) {
    MakeThreads();
    const std::string log = device_.Host("transport.log");
    setenv("PELORIN_FAKE_TRANSPORT_LOG", log.c_str(), 1);
    {
        settings::SettingsStore store;
        store.Write(settings::kFontSizeSmall, 7);
        store.Write(settings::kFontSizeMedium, 9);
        store.Write(settings::kFontSizeLarge, 17);
    }
    const auto propertyCalls = [&] {
        const std::string text = platform::testing::ReadHostFile(log);
        int calls = 0;
        for (size_t at = text.find("Property"); at != std::string::npos;
             at = text.find("Property", at + 1))
            ++calls;
        return calls;
    };
    int32_t reformatBefore = 0;  // the group's own when it opened
    const struct {
        const char* what;
        int32_t mode;  // where the command is given
        int32_t command;
        std::function<bool(MainFrame&)> done;
    } cases[] = {
        {"font small", md::kSplit, cmd::kFontSmall,
         [&](MainFrame&) { return Setting(settings::kViewerFontSize) == 7; }},
        {"font medium", md::kArticle, cmd::kFontMedium,
         [&](MainFrame&) { return Setting(settings::kViewerFontSize) == 9; }},
        {"font large", md::kSplit, cmd::kFontLarge,
         [&](MainFrame&) { return Setting(settings::kViewerFontSize) == 17; }},
        {"properties of the open group", md::kSplit, cmd::kProperties,
         [&](MainFrame& frame) {
             return propertyCalls() == 1 && frame.mode() == md::kSplit &&
                    frame.readerView()->groupOpen() && frame.readerView()->tree()->listReady();
         }},
        {"properties of the listed group", md::kGroupList, cmd::kGroupProperties,
         [&](MainFrame& frame) { return propertyCalls() == 2 && frame.mode() == md::kGroupList; }},
        {"autoformat", md::kSplit, cmd::kToggleAutoformat,
         [&](MainFrame&) { return Setting(settings::kReformatDisable) == 1 - reformatBefore; }},
        {"unread only", md::kGroupList, cmd::kUnreadOnly,
         [&](MainFrame&) { return Setting(settings::kShowUnreadOnly) == 1; }},
        {"group list", md::kArticle, cmd::kToggleGroupList,
         [&](MainFrame& frame) { return frame.mode() == md::kGroupList; }},
    };
    MainFrame& frame = OpenGroup(md::kSplit);
    for (const auto& c : cases) {
        if (frame.mode() != c.mode) {
            if (c.mode == md::kGroupList) {
                frame.SetMode(md::kGroupList);
                ASSERT_TRUE(WaitFor([&] { return !frame.groupList()->loading(); })) << c.what;
                ASSERT_TRUE(fixture_.SelectRow("alt.t")) << c.what;
            } else {
                if (!shell::IsReaderMode(frame.mode())) {
                    ASSERT_TRUE(fixture_.SelectRow("alt.t")) << c.what;
                }
                frame.SetMode(c.mode);
            }
            ASSERT_TRUE(WaitFor([&] {
                return frame.mode() == c.mode &&
                       (c.mode == md::kGroupList || frame.readerView()->tree()->listReady());
            })) << c.what;
        }
        reformatBefore = Setting(settings::kReformatDisable);
        EXPECT_TRUE(frame.Execute(c.command)) << c.what;
        EXPECT_TRUE(WaitFor([&] { return c.done(frame); }, 3000)) << c.what;
    }
    unsetenv("PELORIN_FAKE_TRANSPORT_LOG");
}

// The waits of an opening only let the screen paint: each next step runs once the screen has
// been painted, long before a timer period of a minute would have passed.
TEST_F(ReaderScreensTest, OpensAGroupAsSoonAsEachStepHasBeenPainted) {
    MakeThreads();
    fixture_.taskTimeoutMs = 60000;
    MainFrame& frame = fixture_.Open();
    // The article screen too, where the tree is hidden and the viewer is what is painted.
    for (const int32_t mode : {md::kArticle, md::kSplit}) {
        SCOPED_TRACE(mode);
        if (frame.mode() != md::kGroupList) {
            frame.SetMode(md::kGroupList);
            ASSERT_TRUE(WaitFor([&] { return !frame.groupList()->loading(); }, 20000));
        }
        {
            settings::SettingsStore store;
            store.Write(settings::kLastReaderViewMode, mode);
        }
        GroupListView* list = frame.groupList();
        ASSERT_TRUE(fixture_.SelectRow("alt.t"));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          list->visualItemRect(list->currentItem()).center());
        ASSERT_TRUE(
            WaitFor([&] { return frame.readerView()->viewer()->shownRecord() == 0; }, 20000));
        EXPECT_EQ(frame.mode(), mode);
        EXPECT_EQ(frame.readerView()->tree()->ItemCount(), 4);
        EXPECT_EQ(frame.captionBar()->counter(), "1/4");
        EXPECT_FALSE(frame.progressBar()->isVisible());
    }
    // The thread start stays closed; opening it shows the whole thread below it open.
    ThreadTreeView* tree = frame.readerView()->tree();
    const ThreadModel* model = tree->threadModel();
    EXPECT_FALSE(tree->isExpanded(model->IndexOf(0)));
    tree->expand(model->IndexOf(0));
    EXPECT_TRUE(tree->isExpanded(model->IndexOf(1)));
    EXPECT_EQ(tree->indexBelow(model->IndexOf(1)), model->IndexOf(2));
}

TEST_F(ReaderScreensTest, WalksTheThreadsWithTheKeysAndOffersTheGroupListAtTheEnd) {
    MakeThreads();
    MainFrame& frame = OpenGroup(md::kSplit);
    ThreadTreeView* tree = frame.readerView()->tree();
    // The thread model keeps the item model rules through every rebuild below.
    QAbstractItemModelTester modelCheck(tree->model(),
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(tree->ItemCount(), 4);
    EXPECT_EQ(frame.captionBar()->title(), "alt.t");
    EXPECT_EQ(frame.captionBar()->counter(), "1/4");
    // The first article is shown, and marked read by being shown.
    EXPECT_EQ(frame.readerView()->viewer()->shownRecord(), 0);
    {
        groupdb::GroupDatabase& db = frame.readerView()->group();
        ASSERT_TRUE(db.SelectByNumber(0));
        EXPECT_TRUE(db.IsRead());
        ASSERT_TRUE(db.SelectByNumber(0));
    }
    // Right: next article (the thread opens), to the end; then the question.
    for (int expected : {1, 2, 3}) {
        frame.OnHardwareKey(keymap::key::kRight);
        EXPECT_EQ(tree->SelectedRecord(), expected);
    }
    EXPECT_EQ(frame.captionBar()->counter(), "4/4");
    fixture_.questions.Answer(false);
    frame.OnHardwareKey(keymap::key::kRight);
    EXPECT_EQ(fixture_.questions.asked.last(),
              "Next: No more articles in group. Activate group list?");
    EXPECT_EQ(frame.mode(), md::kSplit);
    frame.OnHardwareKey(keymap::key::kLeft);
    EXPECT_EQ(tree->SelectedRecord(), 2);

    // The flat list, then back to threads.
    EXPECT_TRUE(frame.Execute(cmd::kToggleStructured));
    ASSERT_TRUE(WaitFor([&] { return !tree->building() && tree->listReady(); }));
    EXPECT_EQ(tree->ItemCount(), 4);
    settings::SettingsStore store;
    EXPECT_EQ(store.ReadInt(settings::kArtListViewMode.name), 1);
    EXPECT_TRUE(frame.Execute(cmd::kToggleStructured));

    // The filter keeps what matches (the subject of the Cyrillic thread, any letter case).
    frame.SetFilterChooser([](QString* text) {
        *text = QString::fromUtf8("\xd0\xbf\xd0\xa0\xd0\x98");  // "пРИ"
        return true;
    });
    EXPECT_TRUE(frame.Execute(cmd::kSetFilter));
    ASSERT_TRUE(WaitFor([&] { return tree->listReady() && tree->ItemCount() == 1; }));
    // The split screen's strip shows the filter button pressed.
    ASSERT_NE(frame.StripAction(cmd::kSetFilter), nullptr);
    EXPECT_TRUE(frame.StripAction(cmd::kSetFilter)->isVisible());
    EXPECT_TRUE(frame.StripAction(cmd::kSetFilter)->isChecked());

    // Save to File writes UTF-8 with the article's header lines.
    const std::string path = device_.Host("saved.txt");
    QString proposed;
    frame.SetSaveFileChooser([&](const QString& name) {
        proposed = name;
        return QString::fromStdString(path);
    });
    ASSERT_TRUE(WaitFor([&] { return frame.readerView()->viewer()->shownRecord() == 3; }));
    EXPECT_TRUE(frame.Execute(cmd::kSaveToFile));
    EXPECT_EQ(proposed, QString::fromUtf8("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82.txt"));
    std::ifstream in(path, std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(saved.find("Subject: \xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82\r\n"),
              std::string::npos)
        << saved;
    EXPECT_NE(saved.find("Body of <d@x>"), std::string::npos) << saved;

    // A file that cannot be written is said; a file already there is replaced only whole.
    frame.SetSaveFileChooser(
        [&](const QString&) { return QString::fromStdString(device_.Host("missing/saved.txt")); });
    EXPECT_FALSE(frame.Execute(cmd::kSaveToFile));
    EXPECT_EQ(fixture_.questions.told.last(), "Error: Can't create file");
    EXPECT_FALSE(std::filesystem::exists(device_.Host("missing/saved.txt")));
}

TEST_F(ReaderScreensTest, ThreadListOpensTheArticleAndRemembersIt) {
    MakeThreads();
    MainFrame& frame = OpenGroup(md::kThreadList);
    ThreadTreeView* tree = frame.readerView()->tree();
    // The thread list does not show (nor mark) the article.
    EXPECT_EQ(frame.readerView()->viewer()->shownRecord(), -1);
    frame.OnHardwareKey(keymap::key::kDown);  // "Go Next Collapsed": past the closed thread
    // The selection jumps from 0 to 3: records 1 and 2 lie inside the closed thread and are passed
    // over.
    EXPECT_EQ(tree->SelectedRecord(), 3);
    frame.OnHardwareKey(keymap::key::kReturn);  // "Select Article"
    ASSERT_TRUE(WaitFor([&] { return frame.mode() == md::kArticle; }));
    EXPECT_EQ(frame.readerView()->viewer()->shownRecord(), 3);
    EXPECT_EQ(shell::RememberedArticle(u"alt.t"), 3);
    EXPECT_TRUE(frame.Execute(cmd::kReturnToGroups));
    EXPECT_EQ(frame.mode(), md::kThreadList);

    // Per-article commands: lock, then delete refuses the locked article.
    EXPECT_TRUE(frame.Execute(cmd::kToggleLocking));
    // Deleting returns true although the article is locked, so the refusal shows only in the
    // record's flags, which are read next.
    EXPECT_TRUE(frame.Execute(cmd::kDeleteArticle));
    groupdb::GroupDatabase& db = frame.readerView()->group();
    ASSERT_TRUE(db.SelectByNumber(3));
    EXPECT_TRUE(db.IsLocked());
    EXPECT_FALSE(db.IsDeleted());
    EXPECT_TRUE(frame.Execute(cmd::kMarkThreadRead));
    // The record is selected again before its flag is read, since the command worked on this same
    // database and may have moved its position.
    ASSERT_TRUE(db.SelectByNumber(3));
    EXPECT_TRUE(db.IsRead());
}

// From the thread list, which shows no article, to the split screen: the viewer shows the
// selected one.
TEST_F(ReaderScreensTest, TheSplitScreenAfterTheThreadListShowsTheSelectedArticle) {
    MakeThreads();
    MainFrame& frame = OpenGroup(md::kThreadList);
    ThreadTreeView* tree = frame.readerView()->tree();
    frame.OnHardwareKey(keymap::key::kDown);
    ASSERT_EQ(tree->SelectedRecord(), 3);
    EXPECT_EQ(frame.readerView()->viewer()->shownRecord(), -1);
    EXPECT_TRUE(frame.SetMode(md::kSplit));
    EXPECT_EQ(frame.readerView()->viewer()->shownRecord(), 3);
    EXPECT_FALSE(
        frame.readerView()->viewer()->findChild<QPlainTextEdit*>("body")->toPlainText().isEmpty());
}

// The Return that opens a group is the group list's: with a short timer period the reader is
// up before the key is released, and the release does not start a reply there.
TEST_F(ReaderScreensTest, TheReturnThatOpensAGroupIsNotTheReaders) {
    MakeThreads();
    MainFrame& frame = fixture_.Open();
    settings::SettingsStore().Write(settings::kLastReaderViewMode, md::kSplit);
    ASSERT_TRUE(fixture_.SelectRow("alt.t"));
    QTest::keyPress(frame.groupList(), Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return frame.mode() == md::kSplit; }));
    QTest::keyRelease(QApplication::focusWidget() ? QApplication::focusWidget() : &frame,
                      Qt::Key_Return);
    QTest::qWait(50);
    EXPECT_EQ(frame.mode(), md::kSplit);
    EXPECT_EQ(frame.composer(), nullptr);
}

// Keys in the split screen: Return starts a reply unless the viewer shows a page of its own;
// a text field with the focus keeps its keys.
TEST_F(ReaderScreensTest, ReturnAndTextFieldsInTheSplitScreen) {
    MakeThreads();
    MainFrame& frame = OpenGroup(md::kSplit);
    ThreadTreeView* tree = frame.readerView()->tree();
    ASSERT_EQ(tree->SelectedRecord(), 0);

    // The field is a child of the window, so a key it does not use could travel up to the window;
    // neither key may move the tree or start a reply.
    auto* field = new QLineEdit(&frame);
    field->show();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Right);
    EXPECT_EQ(tree->SelectedRecord(), 0);  // the field moved its cursor, nothing else
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(frame.mode(), md::kSplit);
    // The field is removed before the next keys, so that it no longer has the focus when the
    // reader screen is tested.
    delete field;

    // The viewer shows the article's text: Return is "Reply to Group".
    ASSERT_EQ(frame.readerView()->viewer()->mode(), ArticleViewer::Mode::kText);
    frame.OnHardwareKey(keymap::key::kReturn);
    EXPECT_EQ(frame.mode(), md::kReplyGroup);
    fixture_.questions.Answer(true);
    frame.Execute(cmd::kDecline);
    EXPECT_EQ(frame.mode(), md::kSplit);
}

// Keys while the viewer shows a page of its own: the page takes Down and Return, and a key it
// does not use is not handed back to the window (which would hand it to the page again, until
// the stack overflowed). A key released here that was pressed in another window (the Return
// that answered a message box) is not dispatched.
TEST_F(ReaderScreensTest, KeysOnAPageAndKeysPressedElsewhere) {
    {
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Create(0, u"alt.t", u"server", 14, 0));
        ASSERT_TRUE(db.SetCodePage(20866));
        const std::string source = platform::testing::ReadHostFile(
            std::string(PELORIN_SOURCE_DIR) + "/reader/ui/tests/testdata/koi8r_html.eml");
        message::MimeArticle article;
        const std::string text = article.ProcessArticle(source, true);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        groupdb::ArticleRecord record = MakeRecord(
            article.messageId(), "", Utc(now.date().year(), now.date().month(), now.date().day()),
            article.from(), article.subject());
        record.SetFlag(groupdb::kArticleHasHtml, true);
        int32_t n = -1;
        ASSERT_TRUE(db.AddArticle(&record, &text, &source, true, &n));
    }
    MainFrame& frame = OpenGroup(md::kSplit);
    ArticleViewer* viewer = frame.readerView()->viewer();
    ASSERT_TRUE(WaitFor([&] { return viewer->mode() == ArticleViewer::Mode::kHtml; }));
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Return}) {
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : &frame;
        QTest::keyClick(focus, key);
        frame.OnHardwareKey(keymap::key::kReturn);
        QTest::qWait(150);  // the focus comes back from the page
    }
    EXPECT_EQ(frame.mode(), md::kSplit);  // Return on a page is the page's: no reply
    EXPECT_EQ(viewer->mode(), ArticleViewer::Mode::kHtml);

    // Back in text mode, Return is "Reply to Group" when pressed here, and nothing when only
    // its release arrives.
    viewer->ShowText();
    ASSERT_EQ(viewer->mode(), ArticleViewer::Mode::kText);
    QDialog box;
    box.show();
    QTest::keyPress(&box, Qt::Key_Return);
    box.hide();
    QTest::keyRelease(frame.readerView()->tree(), Qt::Key_Return);
    EXPECT_EQ(frame.mode(), md::kSplit);
    frame.readerView()->tree()->setFocus();
    QTest::keyClick(frame.readerView()->tree(), Qt::Key_Return);
    EXPECT_EQ(frame.mode(), md::kReplyGroup);
    fixture_.questions.Answer(true);
    frame.Execute(cmd::kDecline);
}

// Commands that open the shown group again: when it cannot be opened (here another holder
// took it in between) the window says so and goes back to the group list, instead of staying
// on reader screens without a group.
TEST_F(ReaderScreensTest, AFailedReopenSaysWhyAndReturnsToTheGroupList) {
    MakeThreads();
    for (const int32_t command : {cmd::kUnreadOnly, cmd::kSetFilter, cmd::kProperties}) {
        SCOPED_TRACE(command);
        MainFrame& frame = OpenGroup(md::kSplit);
        frame.SetFilterChooser([](QString* text) {
            *text = QStringLiteral("First");
            return true;
        });
        fixture_.questions.told.clear();
        {
            groupdb::GroupDatabase holder;
            ASSERT_TRUE(holder.Open(u"alt.t"));
            EXPECT_TRUE(frame.Execute(command));
        }
        ASSERT_TRUE(WaitFor([&] { return frame.mode() == md::kGroupList; }));
        EXPECT_EQ(fixture_.questions.told.join("\n").count("Error open Group"), 1)
            << fixture_.questions.told.join("\n").toStdString();
        fixture_.Close();
        settings::SettingsStore store;
        store.Write(settings::kShowUnreadOnly, 0);
    }
}

// The split screen keeps its positions per orientation: rows upright, columns on its side; a
// turn while it shows stores the old ones and brings back the others.
TEST_F(ReaderScreensTest, SplitPositionsAreKeptPerOrientation) {
    MakeThreads();
    MainFrame& frame = OpenGroup(md::kSplit);
    ASSERT_LT(frame.width(), frame.height());
    QSplitter* splitter = frame.readerView()->splitter();
    const auto settle = [&] {
        QTest::qWait(50);
        QCoreApplication::processEvents();
    };
    splitter->setSizes({60, 150});
    const QList<int> upright = splitter->sizes();

    frame.resize(frame.height(), frame.width());
    settle();
    EXPECT_EQ(Setting(settings::kReaderLayoutRow1), upright[0]);
    EXPECT_EQ(Setting(settings::kReaderLayoutRow2), upright[1]);
    splitter->setSizes({30, 120});
    const QList<int> lying = splitter->sizes();
    EXPECT_TRUE(frame.Execute(cmd::kReturnToGroups));
    EXPECT_EQ(Setting(settings::kReaderLayoutCol1), lying[0]);
    EXPECT_EQ(Setting(settings::kReaderLayoutCol2), lying[1]);
    EXPECT_EQ(Setting(settings::kReaderLayoutRow1), upright[0]);

    // Upright again, the split screen opens with the upright positions.
    frame.resize(frame.height(), frame.width());
    settle();
    EXPECT_TRUE(frame.Execute(cmd::kLastReaderScreen));
    ASSERT_TRUE(WaitFor([&] { return frame.mode() == md::kSplit; }));
    settle();
    EXPECT_EQ(splitter->sizes(), upright);
}

// Search from the group list: the matches of every group, newest first; a tap opens the
// article in its group, and the next and previous matches follow from the reader's menu.
TEST_F(ReaderScreensTest, SearchOpensAMatchAndWalksTheOthers) {
    MakeThreads();
    MainFrame& frame = fixture_.Open();
    EXPECT_FALSE(frame.Execute(cmd::kNextSearchResult));
    std::vector<int32_t> shown;
    frame.SetSearchChooser([&](SearchDialog* dialog) {
        dialog->queryField()->setText(QStringLiteral("thread"));
        dialog->RunSearch();
        EXPECT_TRUE(WaitFor([&] { return !dialog->searching(); }));
        EXPECT_EQ(dialog->results()->count(), 3) << dialog->status().toStdString();
        EXPECT_TRUE(dialog->status().startsWith("3 found")) << dialog->status().toStdString();
        for (const search::SearchHit& hit : dialog->hits())
            shown.push_back(hit.record);
        emit dialog->results()->itemClicked(dialog->results()->item(1));
        return dialog->result() == QDialog::Accepted;
    });
    ASSERT_TRUE(frame.Execute(cmd::kSearch));
    // Newest first: the reply to the reply, the reply, the thread's start.
    EXPECT_EQ(shown, std::vector<int32_t>({2, 1, 0}));
    ASSERT_TRUE(WaitFor([&] {
        return shell::IsReaderMode(frame.mode()) && frame.readerView()->tree()->listReady() &&
               frame.readerView()->viewer()->shownRecord() == 1;
    })) << frame.readerView()->viewer()->shownRecord();
    ASSERT_TRUE(frame.Execute(cmd::kNextSearchResult));
    ASSERT_TRUE(WaitFor([&] {
        return shell::IsReaderMode(frame.mode()) &&
               frame.readerView()->viewer()->shownRecord() == 0;
    }));
    ASSERT_TRUE(frame.Execute(cmd::kPreviousSearchResult));
    ASSERT_TRUE(WaitFor([&] {
        return shell::IsReaderMode(frame.mode()) &&
               frame.readerView()->viewer()->shownRecord() == 1;
    }));
    ASSERT_TRUE(frame.Execute(cmd::kPreviousSearchResult));
    EXPECT_TRUE(WaitFor([&] { return frame.readerView()->viewer()->shownRecord() == 2; }));

    // The keys of the screen: Return in the query field searches, the arrows move through the
    // matches, Return takes the one moved to, Escape leaves with nothing taken.
    frame.SetSearchChooser([&](SearchDialog* dialog) {
        EXPECT_EQ(dialog->queryField()->text(), QStringLiteral("thread"));  // the last search
        dialog->queryField()->setText(QStringLiteral("first"));
        QTest::keyClick(dialog->queryField(), Qt::Key_Return);
        EXPECT_TRUE(WaitFor([&] { return !dialog->searching(); }));
        EXPECT_EQ(dialog->results()->count(), 3);
        dialog->results()->setFocus();
        dialog->results()->setCurrentRow(0);
        QTest::keyClick(dialog->results(), Qt::Key_Down);
        EXPECT_EQ(dialog->results()->currentRow(), 1);
        EXPECT_EQ(dialog->result(), 0);  // moving takes nothing
        QTest::keyClick(dialog->results(), Qt::Key_Return);
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_EQ(dialog->chosen(), 1);
        return false;
    });
    EXPECT_FALSE(frame.Execute(cmd::kSearch));
    frame.SetSearchChooser([&](SearchDialog* dialog) {
        QTest::keyClick(dialog, Qt::Key_Escape);
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
        EXPECT_EQ(dialog->chosen(), -1);
        return false;
    });
    EXPECT_FALSE(frame.Execute(cmd::kSearch));
}

TEST_F(ReaderScreensTest, ABusyGroupIsNotOpened) {
    MakeThreads();
    MainFrame& frame = fixture_.Open();
    // The group is taken after the window has loaded, so the list still saw it free and the
    // conflict arises only when the reader screen opens it.
    groupdb::GroupDatabase holder;
    ASSERT_TRUE(holder.Open(u"alt.t"));
    settings::SettingsStore store;
    store.Write(settings::kLastOpenedGroup, u"alt.t");
    frame.Execute(cmd::kLastReaderScreen);  // 32822: straight to the reader screen
    ASSERT_TRUE(WaitFor([&] { return frame.mode() == md::kGroupList; }));
    EXPECT_TRUE(fixture_.questions.told.join("\n").contains("Error open Group"))
        << fixture_.questions.told.join("\n").toStdString();
    // After the holder has closed, nothing may hold the group any longer, which shows that the
    // failed attempt of the window left no hold behind.
    holder.Close();
    EXPECT_FALSE(groupdb::GroupDatabase::IsBusy(u"alt.t"));
}

}  // namespace
}  // namespace ui::testing
