// The composer over the test transports: what replies and new articles start with, where Post
// and Save to Drafts file them, that leaving with unsaved text always asks, and that a failure
// keeps the text.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "platform/device.h"
#include "platform/tests/temp_device.h"
#include "reader/sync/outbox.h"
#include "reader/ui/composer_view.h"
#include "reader/ui/outgoing_view.h"
#include "reader/ui/tests/frame_fixture.h"
#include "shared/groupdb/tests/group_fixture.h"

namespace ui::testing {
namespace {

namespace cmd = shell::cmd;
namespace md = keymap::mode;
using groupdb::testing::MakeRecord;
using groupdb::testing::Utc;

// A copy of the fields the tests compare, taken out of the store so that they can be checked after
// it has been closed.
struct Filed {
    int16_t folder;
    std::u16string groupName;
    std::u16string subject;
    std::u16string body;
    std::string references;
    std::u16string commentTo;
    std::u16string from;
};

// Gives each test its own device and frame. device_ is declared before fixture_, so it is built
// first and destroyed last. Both exist before the constructor body writes the name and address,
// which is why most tests can start composing without being asked for an identity.
class ComposerTest : public ::testing::Test {
  protected:
    ComposerTest() : fixture_(FAKE_TRANSPORT_DIR) {
        settings::SettingsStore store;
        store.Write(settings::kLastUserName, u"Ann Example");
        store.Write(settings::kLastUserEmail, u"ann@example.org");
    }

    // "alt.t" (UTF-8): an article by Jane Roe whose subject holds a template variable.
    void MakeGroup(uint32_t codePage = 65001) {
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Create(0, u"alt.t", u"news.example.org:119", 14, 0));
        // The id "<a@x>" comes back later as the reference of the replies. "Costs $E and more"
        // shows whether a quoted subject is wrongly run through the template: it must come out
        // unchanged everywhere.
        groupdb::ArticleRecord record = MakeRecord("<a@x>", "", Utc(2026, 12, 1, 10, 0, 0),
                                                   "Jane Roe <jr@x>", "Costs $E and more");
        // The text is one long line with a single break at its end, so the quote has to be wrapped
        // by the composer and cannot fit by chance.
        const std::string text =
            "A long line of the original article that the reply quotes with the writer's "
            "initials in front of every line.\n";
        int32_t n = -1;
        ASSERT_TRUE(db.AddArticle(&record, &text, nullptr, true, &n));
        ASSERT_TRUE(db.SetCodePage(codePage));
    }
    // Opens the window (unless it is open) and the group in the split screen.
    MainFrame& OpenGroup(bool openWindow = true) {
        MainFrame& frame = openWindow ? fixture_.Open() : fixture_.frame();
        settings::SettingsStore store;
        // Written before Return is pressed, because opening the group takes the screen from this
        // setting, and the wait below expects the split screen.
        store.Write(settings::kLastReaderViewMode, md::kSplit);
        EXPECT_TRUE(fixture_.SelectRow("alt.t"));
        QTest::keyClick(frame.groupList(), Qt::Key_Return);
        // Replies need a selected article, so this waits until the list is ready and record 0 is
        // selected. The checks here are EXPECT because an ASSERT cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(WaitFor([&] {
            return frame.mode() == md::kSplit && frame.readerView()->tree()->listReady() &&
                   frame.readerView()->tree()->SelectedRecord() == 0;
        }));
        return frame;
    }
    // Reads the filed items back through a store of its own, Outbox folder first and Drafts
    // second. Where both hold something, items[0] is therefore the Outbox item. Carbon copies are
    // not read and do not count in the sizes the tests compare. An outbox that cannot be opened
    // gives an empty list.
    static std::vector<Filed> Outbox() {
        std::vector<Filed> items;
        outbox::OutboxStore box;
        if (!box.Open())
            return items;
        box.Begin();
        for (int16_t folder : {outbox::kFolderOutbox, outbox::kFolderDrafts}) {
            // The walk starts again for each folder; otherwise the Drafts pass would go on from
            // where the Outbox pass had ended.
            box.Begin();
            while (box.Next(folder)) {
                const outbox::OutgoingItem item = box.item();
                items.push_back({folder, item.groupName, item.subject, box.Body(box.current()),
                                 item.references, item.commentTo, item.from});
            }
        }
        return items;
    }
    // Inserts at the very start, wherever the caret is, so that the typed words come before any
    // quote or signature and the tests can look for them at position 0 of the filed body.
    static void Type(ComposerView* composer, const QString& text) {
        QPlainTextEdit* edit = composer->textField();
        QTextCursor cursor = edit->textCursor();
        cursor.movePosition(QTextCursor::Start);
        cursor.insertText(text);
    }

    platform::testing::TempDevice device_;
    FrameFixture fixture_;
};

// Follows a group reply from the selected article to the filed item: first what the composer fills
// in by itself, then what is stored after one line has been typed and posted.
TEST_F(ComposerTest, AGroupReplyQuotesTheArticleAndPostsIntoTheOutbox) {
    MakeGroup();
    settings::SettingsStore().Write(settings::kGroupReplyMode, 1);
    MainFrame& frame = OpenGroup();
    ASSERT_TRUE(frame.Execute(cmd::kReplyToGroup));
    EXPECT_EQ(frame.mode(), md::kReplyGroup);
    ComposerView* composer = frame.composer();
    ASSERT_NE(composer, nullptr);
    EXPECT_EQ(composer->titleField()->text(), "  Reply to alt.t");
    EXPECT_EQ(composer->addressLabel()->text(), "From:");
    EXPECT_EQ(composer->addressLine()->text(), "Ann Example <ann@example.org>");
    EXPECT_EQ(composer->subjectField()->text(), "Re: Costs $E and more");
    const QString body = composer->textField()->toPlainText();
    // The author's "$E" is not the user's address; the quote carries the initials and is
    // wrapped to the text field.
    EXPECT_TRUE(body.startsWith("Reply to message from Jane Roe <jr@x> (")) << body.toStdString();
    EXPECT_TRUE(body.contains("about \"Costs $E and more\":")) << body.toStdString();
    EXPECT_TRUE(body.contains("\n JR> A long line")) << body.toStdString();
    for (const QString& line : body.split('\n')) {
        // Just the quoted lines are measured, in the field's own font. Each must be narrower than
        // the visible text area, so that the field does not wrap it a second time and leave a
        // piece without its initials.
        if (line.startsWith(" JR> ")) {
            EXPECT_LT(QFontMetrics(composer->textField()->font()).horizontalAdvance(line),
                      composer->textField()->viewport()->width())
                << line.toStdString();
        }
    }
    // The text the composer put in by itself does not count as a change. This is what lets an
    // untouched reply be left without a question.
    EXPECT_FALSE(composer->Changed());

    Type(composer, "My answer.\n");
    ASSERT_TRUE(frame.Execute(cmd::kPost));
    EXPECT_EQ(frame.mode(), md::kSplit);
    EXPECT_TRUE(fixture_.questions.told.isEmpty())
        << fixture_.questions.told.join("\n").toStdString();
    const std::vector<Filed> items = Outbox();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].folder, outbox::kFolderOutbox);
    EXPECT_EQ(items[0].groupName, u"alt.t");
    EXPECT_EQ(items[0].subject, u"Re: Costs $E and more");
    // The reply refers to the answered article by its id, and the author goes into commentTo,
    // while from holds the user.
    EXPECT_EQ(items[0].references, "<a@x>");
    EXPECT_EQ(items[0].commentTo, u"Jane Roe <jr@x>");
    EXPECT_EQ(items[0].from, u"Ann Example <ann@example.org>");
    // Searching backwards from position 0 can match at the start alone, so a result of 0 means
    // that the body begins with these words.
    EXPECT_EQ(items[0].body.rfind(u"My answer.", 0), 0u);
}

// Quoting below: the caret waits on the line after the quote, the farewell below it, and what
// is typed there lands between the two. The other modes keep the caret at the start.
TEST_F(ComposerTest, AReplyBelowTheQuotePutsTheCaretAfterTheQuote) {
    MakeGroup();
    settings::SettingsStore().Write(settings::kGroupReplyMode, 3);
    MainFrame& frame = OpenGroup();
    ASSERT_TRUE(frame.Execute(cmd::kReplyToGroup));
    ComposerView* composer = frame.composer();
    ASSERT_NE(composer, nullptr);
    QPlainTextEdit* edit = composer->textField();
    EXPECT_TRUE(edit->hasFocus());
    QTest::keyClicks(edit, QStringLiteral("My answer."));
    const QStringList lines = edit->toPlainText().split('\n');
    const int answer = static_cast<int>(lines.indexOf(QStringLiteral("My answer.")));
    ASSERT_GT(answer, 2) << edit->toPlainText().toStdString();
    EXPECT_TRUE(lines[answer - 2].startsWith(QStringLiteral(" JR> ")))
        << lines[answer - 2].toStdString();
    EXPECT_EQ(lines[answer - 1], QString());
    EXPECT_EQ(lines[answer + 1], QString());
    EXPECT_EQ(lines[answer + 2], QStringLiteral("Bye"));
    EXPECT_EQ(lines.last(), QString());  // the farewell's last line ends the text
    ASSERT_TRUE(frame.Execute(cmd::kPost));
    ASSERT_EQ(Outbox().size(), 1u);
    EXPECT_NE(Outbox()[0].body.find(u"\r\n\r\nMy answer. \r\n\r\nBye"), std::u16string::npos)
        << Outbox()[0].body.size();

    // The quoting mode above keeps the caret at the start of the text.
    settings::SettingsStore().Write(settings::kGroupReplyMode, 1);
    ASSERT_TRUE(frame.Execute(cmd::kReplyToGroup));
    EXPECT_EQ(frame.composer()->textField()->textCursor().position(), 0);
    EXPECT_TRUE(frame.SetMode(md::kSplit));  // unchanged: nothing asked
}

TEST_F(ComposerTest, LeavingWithUnsavedTextAlwaysAsks) {
    MakeGroup();
    MainFrame& frame = OpenGroup();
    const QString question =
        "Post: The article you are writing has not been posted or saved.\r\n\r\nPost it, save "
        "it to Drafts, or discard it?";

    // Unchanged: nothing to ask.
    ASSERT_TRUE(frame.Execute(cmd::kNewArticle));
    EXPECT_EQ(frame.composer()->titleField()->text(), "  Post to alt.t");
    EXPECT_TRUE(frame.SetMode(md::kSplit));
    EXPECT_TRUE(fixture_.questions.asked.isEmpty());

    // Cancel stays with the text, from a menu command, a key action or closing the window.
    ASSERT_TRUE(frame.Execute(cmd::kNewArticle));
    Type(frame.composer(), "Unsaved words");
    fixture_.questions.AnswerChoice("Cancel");
    frame.Execute(cmd::kGroupListScreen);
    fixture_.questions.AnswerChoice("Cancel");
    frame.ExecuteAction(keymap::Action::kOutboxView);
    fixture_.questions.AnswerChoice("Cancel");
    EXPECT_FALSE(frame.close());
    EXPECT_EQ(fixture_.questions.asked, QStringList({question, question, question}));
    EXPECT_EQ(frame.mode(), md::kNewArticle);
    EXPECT_TRUE(frame.composer()->textField()->toPlainText().startsWith("Unsaved words"));

    // Save to Drafts files it and goes; Discard goes and files nothing.
    fixture_.questions.AnswerChoice("Save to Drafts");
    frame.Execute(cmd::kGroupListScreen);
    EXPECT_EQ(frame.mode(), md::kGroupList);
    std::vector<Filed> items = Outbox();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].folder, outbox::kFolderDrafts);
    EXPECT_EQ(items[0].body.rfind(u"Unsaved words", 0), 0u);

    frame.SetMode(md::kSplit);
    ASSERT_TRUE(WaitFor([&] { return frame.readerView()->tree()->listReady(); }));
    ASSERT_TRUE(frame.Execute(cmd::kNewArticle));
    Type(frame.composer(), "Thrown away");
    fixture_.questions.AnswerChoice("Discard");
    frame.Execute(cmd::kGroupListScreen);
    EXPECT_EQ(frame.mode(), md::kGroupList);
    EXPECT_EQ(Outbox().size(), 1u);
}

// The window activated again (after a message box, another program) gives the keys back to
// the field that had them, and keeps them there: what is typed next reaches the text.
TEST_F(ComposerTest, TheTextFieldKeepsTheKeysWhenTheWindowIsActivatedAgain) {
    MakeGroup();
    MainFrame& frame = OpenGroup();
    frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    ASSERT_TRUE(frame.Execute(cmd::kNewArticle));
    QPlainTextEdit* text = frame.composer()->textField();
    text->setFocus();
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == text; }));

    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    other.hide();
    frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    QTest::qWait(10 * 20);  // well past the timer period of the re-activation
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClicks(QApplication::focusWidget(), "Typed on");
    EXPECT_TRUE(text->toPlainText().contains("Typed on")) << text->toPlainText().toStdString();
}

TEST_F(ComposerTest, FailuresAndWarningsKeepTheText) {
    MakeGroup(20866);  // KOI8-R holds Cyrillic, not Greek or the euro sign
    MainFrame& frame = OpenGroup();
    ASSERT_TRUE(frame.Execute(cmd::kReplyToGroup));
    Type(frame.composer(), "Привет, αβ €5\n");

    // Characters the group's code page cannot hold: named before anything is filed.
    fixture_.questions.AnswerChoice("Cancel");
    EXPECT_FALSE(frame.Execute(cmd::kPost));
    ASSERT_EQ(fixture_.questions.asked.size(), 1);
    EXPECT_TRUE(
        fixture_.questions.asked[0].startsWith("Post: These characters cannot be written in koi8-r "
                                               "and would be sent as \"?\":\r\nαβ€\r\n"))
        << fixture_.questions.asked[0].toStdString();
    EXPECT_EQ(frame.mode(), md::kReplyGroup);
    EXPECT_TRUE(Outbox().empty());

    // An outbox that cannot be opened: said, and the composer stays with its text.
    const std::string box = platform::HostPath(std::u16string(kTestFolder) + u"\\outbox.nt");
    std::ofstream(box) << "not an outbox";
    fixture_.questions.AnswerChoice("Post anyway");
    EXPECT_FALSE(frame.Execute(cmd::kPost));
    ASSERT_EQ(fixture_.questions.told.size(), 1);
    EXPECT_TRUE(fixture_.questions.told[0].startsWith("Post: The outbox cannot be opened: "))
        << fixture_.questions.told[0].toStdString();
    EXPECT_EQ(frame.mode(), md::kReplyGroup);
    EXPECT_TRUE(frame.composer()->textField()->toPlainText().startsWith("Привет"));
    std::ifstream damaged(box);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(damaged), {}), "not an outbox");
}

// The warning offers UTF-8, which posts the text whole; a draft never asks and keeps it whole;
// an article without a subject is refused with a message; the sender of an outgoing item can
// be mended when it is edited.
TEST_F(ComposerTest, SendAsUtf8DraftsWholeNoEmptySubjectAndAnEditableSender) {
    MakeGroup(20866);
    MainFrame& frame = OpenGroup();
    const QString text = QStringLiteral("Привет, αβ €5");

    ASSERT_TRUE(frame.Execute(cmd::kNewArticle));
    Type(frame.composer(), text);
    EXPECT_FALSE(frame.Execute(cmd::kPost));
    ASSERT_EQ(fixture_.questions.told.size(), 1);
    EXPECT_EQ(fixture_.questions.told[0],
              "Post: The article has no subject. Write one before posting it.");
    EXPECT_TRUE(fixture_.questions.asked.isEmpty());
    EXPECT_TRUE(Outbox().empty());

    // Drafts: no question, and the characters KOI8-R has not stay.
    ASSERT_TRUE(frame.Execute(cmd::kSaveToDrafts));
    EXPECT_TRUE(fixture_.questions.asked.isEmpty());
    std::vector<Filed> items = Outbox();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].folder, outbox::kFolderDrafts);
    EXPECT_EQ(items[0].body.rfind(text.toStdU16String(), 0), 0u);

    // Edited from Drafts: a sender without an address is mended, and the article is sent as
    // UTF-8 from the warning.
    frame.SetMode(md::kDrafts);
    ASSERT_TRUE(frame.outgoingView()->NextItem());
    ASSERT_TRUE(frame.Execute(cmd::kEdit));
    ComposerView* composer = frame.composer();
    EXPECT_FALSE(composer->addressLine()->isReadOnly());
    composer->addressLine()->setText(QStringLiteral("Jürgen Groß <jg@example.org>"));
    composer->subjectField()->setText(QStringLiteral("Größe"));
    fixture_.questions.AnswerChoice("Send as UTF-8");
    ASSERT_TRUE(frame.Execute(cmd::kPost));
    ASSERT_EQ(fixture_.questions.asked.size(), 1);
    items = Outbox();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].folder, outbox::kFolderOutbox);
    EXPECT_EQ(items[0].from, u"Jürgen Groß <jg@example.org>");
    EXPECT_EQ(items[0].subject, u"Größe");
    EXPECT_EQ(items[0].body.rfind(text.toStdU16String(), 0), 0u);
    outbox::OutboxStore box;
    ASSERT_TRUE(box.Open());
    box.Begin();
    ASSERT_TRUE(box.Next(outbox::kFolderOutbox));
    EXPECT_EQ(box.item().codePage, 65001u);
}

TEST_F(ComposerTest, AsksForTheIdentityAndOffersNewArticlesOnlyForAnOpenGroup) {
    MakeGroup();
    {
        settings::SettingsStore store;
        store.Write(settings::kLastUserEmail, u"");
    }
    MainFrame& frame = fixture_.Open();
    // No group open: no new article, no reply (neither from the group list nor the carbons).
    EXPECT_FALSE(frame.Execute(cmd::kNewArticle));
    frame.SetMode(md::kCarbons);
    EXPECT_FALSE(frame.Execute(cmd::kNewArticle));
    EXPECT_FALSE(frame.Execute(cmd::kReplyToGroup));
    EXPECT_EQ(frame.mode(), md::kCarbons);
    frame.SetMode(md::kGroupList);
    ASSERT_TRUE(WaitFor([&] { return !frame.groupList()->loading(); }));

    OpenGroup(false);
    bool edited = false;
    frame.SetIdentityEditor([&] {
        edited = true;
        settings::SettingsStore().Write(settings::kLastUserEmail, u"ann@example.org");
        return true;
    });
    fixture_.questions.Answer(true);
    ASSERT_TRUE(frame.Execute(cmd::kNewArticle));
    ASSERT_EQ(fixture_.questions.asked.size(), 1);
    EXPECT_TRUE(fixture_.questions.asked[0].startsWith(
        "Post: WARNING!\r\nIt is very important to define your e-mail address"));
    EXPECT_TRUE(edited);
    EXPECT_EQ(frame.composer()->addressLine()->text(), "Ann Example <ann@example.org>");
    // The farewell is written after the question: it signs with the address just given.
    EXPECT_TRUE(
        frame.composer()->textField()->toPlainText().contains("Ann Example <ann@example.org>"))
        << frame.composer()->textField()->toPlainText().toStdString();
    // The text is there, so the caret is in it (the window's focus, whether or not the
    // window is the active one).
    EXPECT_EQ(frame.focusWidget(), static_cast<QWidget*>(frame.composer()->textField()));
}

// Edit opens the selected outgoing item; Post puts it back into the Outbox and Save to Drafts
// into Drafts, as the same item. A reply from the Carbon Copies answers the copied article in its
// own group, and declining returns to the Carbon Copies.
TEST_F(ComposerTest, EditingOutgoingItemsAndAnsweringCarbonCopies) {
    MakeGroup();
    MainFrame& frame = OpenGroup();
    ASSERT_TRUE(frame.Execute(cmd::kNewArticle));
    frame.composer()->subjectField()->setText("Half written");
    ASSERT_TRUE(frame.Execute(cmd::kSaveToDrafts));
    ASSERT_EQ(Outbox().size(), 1u);

    frame.SetMode(md::kDrafts);
    EXPECT_FALSE(frame.Execute(cmd::kEdit));  // a group node is selected, not an item
    // Moves the selection from the group node to the item below it, which is what Edit needs.
    ASSERT_TRUE(frame.outgoingView()->NextItem());
    ASSERT_TRUE(frame.Execute(cmd::kEdit));
    EXPECT_EQ(frame.mode(), md::kEditOutgoing);
    EXPECT_EQ(frame.composer()->titleField()->text(), "  Edit Article");
    EXPECT_EQ(frame.composer()->subjectField()->text(), "Half written");
    EXPECT_EQ(frame.composer()->addressLine()->text(), "Ann Example <ann@example.org>");
    Type(frame.composer(), "Finished now.\n");
    ASSERT_TRUE(frame.Execute(cmd::kPost));
    // Post returns to the screen the edit was started from, here Drafts, even though the item is
    // now in the Outbox.
    EXPECT_EQ(frame.mode(), md::kDrafts);
    std::vector<Filed> items = Outbox();
    // Still one item: the edit has moved and rewritten it. A second item here would mean that the
    // old draft was left behind.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].folder, outbox::kFolderOutbox);
    EXPECT_EQ(items[0].groupName, u"alt.t");
    EXPECT_EQ(items[0].body.rfind(u"Finished now.", 0), 0u);

    frame.SetMode(md::kOutbox);
    ASSERT_TRUE(frame.outgoingView()->NextItem());
    ASSERT_TRUE(frame.Execute(cmd::kEdit));
    ASSERT_TRUE(frame.Execute(cmd::kSaveToDrafts));
    items = Outbox();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].folder, outbox::kFolderDrafts);

    // A carbon copy of the article, as a synchronization files it.
    {
        // The block closes this store again before the frame reads the carbon copies.
        outbox::OutboxStore box;
        ASSERT_TRUE(box.Open());
        // Group, server and sender are set on the store itself; the item carries the folder,
        // subject, body and references. They have to be in place before Add.
        box.SetGroupName(u"alt.t");
        box.SetServerKey(u"news.example.org:119");
        box.SetFrom(u"Jane Roe <jr@x>");
        outbox::NewItem copy;
        copy.folder = outbox::kFolderCarbonCopies;
        copy.subject = u"Costs $E and more";
        copy.body = u"A copied text";
        const std::string id = "<a@x>";
        // The item holds a pointer to the id, so the string must live until Add has returned.
        copy.references = &id;
        ASSERT_GE(box.Add(copy), 0);
    }
    frame.SetMode(md::kCarbons);
    EXPECT_FALSE(frame.Execute(cmd::kReplyToGroup));  // nothing selected yet
    ASSERT_TRUE(frame.outgoingView()->NextItem());
    ASSERT_TRUE(frame.Execute(cmd::kReplyToGroup));
    EXPECT_EQ(frame.mode(), md::kReplyGroup);
    EXPECT_EQ(frame.composer()->titleField()->text(), "  Reply to alt.t");
    EXPECT_EQ(frame.composer()->subjectField()->text(), "Re: Costs $E and more");
    EXPECT_TRUE(frame.composer()->textField()->toPlainText().contains("From: Jane Roe <jr@x>"));
    fixture_.questions.Answer(true);
    ASSERT_TRUE(frame.Execute(cmd::kDecline));
    EXPECT_EQ(frame.mode(), md::kCarbons);
    // The selection may or may not survive the way back. NextItem is called only when no record is
    // selected, so it cannot step past the copy.
    ASSERT_TRUE(frame.outgoingView()->SelectedRecord() >= 0 || frame.outgoingView()->NextItem());
    ASSERT_TRUE(frame.Execute(cmd::kReplyToGroup));
    ASSERT_TRUE(frame.Execute(cmd::kPost));
    items = Outbox();
    // The two are the posted reply, listed first because the Outbox is read first, and the draft
    // saved above.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].folder, outbox::kFolderOutbox);
    EXPECT_EQ(items[0].references, "<a@x>");
    EXPECT_EQ(items[0].groupName, u"alt.t");
}

// An e-mail reply is filed into the mail store and handed to the configured program once, with
// the recipient taken from the message; a failed hand-over is said and the composer stays; Save
// to Drafts files it unsent.
TEST_F(ComposerTest, AnEmailReplyGoesToTheMailStoreAndTheHandOverProgram) {
    MakeGroup();
    const std::string folder = device_.root() + "/bin";
    std::filesystem::create_directories(folder);
    const std::string program = folder + "/sendmail";
    {
        std::ofstream script(program);
        // The script appends its arguments to one file and its input to another, then exits with
        // STAND_IN_STATUS, or 0 when that is unset. Since it appends, the args file shows how
        // often it has run.
        script << "#!/bin/sh\necho \"$@\" >> " << folder << "/args\ncat >> " << folder
               << "/input\nexit ${STAND_IN_STATUS:-0}\n";
    }
    // A file made by a stream has no execute permission, and the hand-over could not start it
    // without one.
    chmod(program.c_str(), 0755);
    settings::SettingsStore().Write(settings::kSendmailCommand,
                                    QString::fromStdString(program).toStdU16String());
    const auto read = [](const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Lists the files in one folder of the mail store. A folder that has not been created yet
    // counts as empty instead of raising an error.
    const auto files = [&](const std::string& sub) {
        std::vector<std::string> names;
        const std::string path = device_.root() + "/My Documents/Mail/Pelorin/" + sub;
        if (std::filesystem::exists(path))
            for (const auto& entry : std::filesystem::directory_iterator(path))
                names.push_back(entry.path().string());
        return names;
    };

    MainFrame& frame = OpenGroup();
    ASSERT_TRUE(frame.Execute(cmd::kReplyByEmail));
    EXPECT_EQ(frame.composer()->addressLabel()->text(), "To:");
    EXPECT_EQ(frame.composer()->addressLine()->text(), "jr@x");
    EXPECT_EQ(frame.composer()->titleField()->text(), "  E-mail reply");
    Type(frame.composer(), "Thanks.\n");

    // The script inherits the environment of the test, so this makes the next hand-over end with
    // status 75. The variable is removed right after Post, and the second attempt succeeds.
    setenv("STAND_IN_STATUS", "75", 1);
    EXPECT_FALSE(frame.Execute(cmd::kPost));
    unsetenv("STAND_IN_STATUS");
    ASSERT_EQ(fixture_.questions.told.size(), 1);
    EXPECT_TRUE(fixture_.questions.told[0].contains("75"))
        << fixture_.questions.told[0].toStdString();
    EXPECT_EQ(frame.mode(), md::kReplyEmail);

    ASSERT_TRUE(frame.Execute(cmd::kPost));
    EXPECT_EQ(frame.mode(), md::kSplit);
    EXPECT_EQ(files("new").size(), 2u);  // the failed hand-over's copy stays filed
    // One "-t" line for each run: the refused hand-over and the accepted one. A third line would
    // mean that a message had been handed over twice.
    EXPECT_EQ(read(folder + "/args"), "-t\n-t\n");
    const std::string input = read(folder + "/input");
    // The input file holds both messages one after the other. Searching from the end finds the
    // last "Date: ", so the checks below look at the second message.
    const std::string message = input.substr(input.rfind("Date: "));
    EXPECT_NE(message.find("\nTo: jr@x\n"), std::string::npos) << message;
    EXPECT_NE(message.find("\nSubject: Re: Costs $E and more\n"), std::string::npos) << message;
    EXPECT_NE(message.find("\nIn-Reply-To: <a@x>\n"), std::string::npos) << message;
    EXPECT_NE(message.find("Thanks."), std::string::npos) << message;
    EXPECT_EQ(message.find("ann@example.org and more"), std::string::npos) << message;

    // Save to Drafts: filed among the drafts, nothing handed over.
    ASSERT_TRUE(frame.Execute(cmd::kReplyByEmail));
    ASSERT_TRUE(frame.Execute(cmd::kSaveToDrafts));
    EXPECT_EQ(files(".Drafts/cur").size(), 1u);
    // The arguments are the same as after the second Post, so saving the draft did not run the
    // program.
    EXPECT_EQ(read(folder + "/args"), "-t\n-t\n");
}

}  // namespace
}  // namespace ui::testing
