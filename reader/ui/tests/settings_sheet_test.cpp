// The settings sheet: what OK stores from each page's controls (defaults made explicit), that
// Cancel and unvisited pages store nothing, templates kept exactly as typed, the range checks,
// the key bindings by key presses and the file they make, and the move of the database from the
// Misc page, through the window as the user opens it.
#include "reader/ui/settings_sheet.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <map>

#include "platform/device.h"
#include "platform/tests/temp_device.h"
#include "reader/compose/article_source.h"
#include "reader/compose/composition.h"
#include "reader/keymap/key_map.h"
#include "reader/ui/assets/help_window.h"
#include "reader/ui/composer_view.h"
#include "reader/ui/main_frame.h"
#include "reader/ui/questions.h"
#include "reader/ui/rule_editor.h"
#include "reader/ui/tests/frame_fixture.h"
#include "shared/groupdb/group_database.h"
#include "shared/rules/rules.h"
#include "shared/settings/database_folder.h"
#include "shared/settings/settings_store.h"

namespace ui::testing {
namespace {

namespace cmd = shell::cmd;
namespace md = keymap::mode;
namespace fs = std::filesystem;
using platform::testing::ReadHostFile;
using platform::testing::TempDevice;
using platform::testing::WriteHostFile;
using shell::SettingsPage;

// Every value of the settings store, to see what a step wrote: each as a number and as a text
// (a number reads as "", a text as 0).
using StoredValue = std::pair<int32_t, std::u16string>;
std::map<std::u16string, StoredValue> StoreContents() {
    settings::SettingsStore store;
    std::map<std::u16string, StoredValue> values;
    std::u16string name;
    // The walk stops at the first index for which EnumerateNames returns false. The map sorts the
    // values by name, so two snapshots compare equal whatever order the store lists its names in.
    for (uint32_t i = 0; store.EnumerateNames(i, &name); ++i)
        values[name] = {store.ReadInt(name), store.ReadString(name)};
    return values;
}

// Searches the whole widget tree below the sheet, so a control is found on whichever page it sits.
// Both the object name and the type must fit; a base type such as QAbstractButton finds check
// boxes and radio buttons alike.
template <typename T>
T* Find(const QWidget& sheet, const char* name) {
    T* widget = sheet.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// A key pressed and released on a widget (any key, not only those with a character).
void Key(QWidget* widget, Qt::Key key) {
    // The key code goes out with an empty text, which is what lets keys without a character, such
    // as F3 or Down, be sent the same way as the others. QTest::Click stands for a press followed
    // by a release.
    QTest::sendKeyEvent(QTest::Click, widget, key, QString(), Qt::NoModifier);
}

// Replaces whatever the field holds: the old text is selected and deleted by key before the new
// one is typed. With an empty text nothing follows the deletion, which is how the "no width" case
// gets an empty field.
void Type(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    Key(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// Types into a multi-line field as a user does: the text's line breaks as Return presses.
void Type(QPlainTextEdit* edit, const QString& text) {
    edit->selectAll();
    Key(edit, Qt::Key_Delete);
    // Empty parts are kept, so each line break becomes exactly one Return, even where two follow
    // each other. The text "a\n\nb" gives the parts "a", "" and "b", and with them two Returns.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            Key(edit, Qt::Key_Return);
        for (QChar c : lines[i]) {
            // The key code is taken from the upper-case character, while the text argument carries
            // the character itself. The text is what the editor inserts, so case and characters
            // such as the no-break space come through unchanged.
            QTest::sendKeyEvent(QTest::Click, edit, static_cast<Qt::Key>(c.toUpper().unicode()),
                                QString(c), Qt::NoModifier);
        }
    }
}

// Sends real mouse events to the middle of the button instead of calling click(), so the button
// has to be enabled for the press to count.
void Click(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
}

// Runs `act` once `ready` holds, from the event loop of whatever dialog is shown meanwhile.
void WhenReady(QObject* context, const std::function<bool()>& ready,
               const std::function<void()>& act) {
    // A modal dialog runs its own event loop and the click that opens it returns only when it has
    // closed. The step that drives the dialog must therefore be set up before that click, and a
    // timer keeps firing inside the nested loop. The context owns the timer, so one that never
    // became ready goes with it.
    auto* timer = new QTimer(context);
    timer->setInterval(5);
    // The two functions are copied into the connection because this call returns long before they
    // run. What they capture by reference must still live then, which holds for callers that open
    // the dialog in the same scope.
    QObject::connect(timer, &QTimer::timeout, context, [timer, ready, act] {
        if (!ready())
            return;
        // The timer stops before the step runs, so a step that processes events itself cannot be
        // started a second time. Deletion is deferred because the timer is still emitting its
        // signal here.
        timer->stop();
        timer->deleteLater();
        act();
    });
    timer->start();
}

// Null when no modal window is up or when the active one is of another type, so the same call
// serves as the readiness check and as the access to the editor.
TemplateEditor* ShownEditor() {
    return qobject_cast<TemplateEditor*>(QApplication::activeModalWidget());
}

// Device paths of the device in use, on the host.
std::string Host(const std::string& relative) {
    // Looks up the device at the time of the call. The case tables below need this, because their
    // functions are built before the loop creates the device they will run on.
    return platform::DeviceRoot() + "/" + relative;
}

// A sheet of its own, on a fresh device, over a key map of the test's.
class SheetTest : public ::testing::Test {
  protected:
    SheetTest() {
        // The members are initialised before this body runs, so the path is written to the store
        // of the fresh device_ and not to that of an earlier test.
        settings::SettingsStore().WriteString(settings::kDatabasePath.name, kTestFolder);
    }
    SettingsSheet& Open(SettingsPage page = SettingsPage::kUser) {
        SettingsContext context;
        context.scale = 1;
        // The sheet gets pointers to the fixture's own questions and key map, so a test can look
        // at what was asked, told or bound after the sheet has closed.
        context.questions = &questions_;
        context.keyMap = &keyMap_;
        // Answers yes at every call, so in these tests it is not this hook that holds a change of
        // the database path back.
        context.mayMoveDatabase = [] { return true; };
        // The new sheet is built before the assignment destroys the one from the previous call. A
        // reference returned by an earlier Open is dead after this line, so loops take the new one
        // each time round.
        sheet_ = std::make_unique<SettingsSheet>(context, page);
        sheet_->show();
        return *sheet_;
    }
    // True only if the dialog was accepted and has also gone from the screen. When the sheet
    // refuses a value it stays open, and the range test relies on getting false here.
    bool Ok() {
        Click(Find<QPushButton>(*sheet_, "settingsOk"));
        return sheet_->result() == QDialog::Accepted && !sheet_->isVisible();
    }
    void Cancel() { Click(Find<QPushButton>(*sheet_, "settingsCancel")); }

    TempDevice device_;
    ScriptedQuestions questions_;
    keymap::KeyMap keyMap_;
    // Declared last and so destroyed first, while the questions and the key map it points to still
    // exist.
    std::unique_ptr<SettingsSheet> sheet_;
};

// One run of open, change, OK and compare. Only the names listed are checked afterwards: numbers
// must exist and match, texts must match. A value that a case leaves out, such as the width once
// reformatting is off, is not looked at.
struct PageCase {
    const char* what;
    SettingsPage page;
    std::function<void(SettingsSheet&)> change;  // none: OK as shown
    std::vector<std::pair<std::u16string, int32_t>> ints;
    std::vector<std::pair<std::u16string, std::u16string>> texts;
};

// What OK stores for each control, starting from an empty store: left alone, every value shown
// by its default is stored as that default.
TEST_F(SheetTest, OkStoresEachControlAndTheDefaultsShown) {
    const auto check = [](const char* name, bool on) {
        return [name, on](SettingsSheet& s) {
            auto* box = Find<QAbstractButton>(s, name);
            if (box->isChecked() != on)
                Click(box);
        };
    };
    const PageCase cases[] = {
        {"user as shown",
         SettingsPage::kUser,
         {},
         {},
         {{u"LastUserName", u""}, {u"LastUserEmail", u""}}},
        {"user typed",
         SettingsPage::kUser,
         [](SettingsSheet& s) {
             Type(Find<QLineEdit>(s, "senderName"), QStringLiteral("Ann Example"));
             Type(Find<QLineEdit>(s, "senderEmail"), QStringLiteral("ann@example.org"));
         },
         {},
         {{u"LastUserName", u"Ann Example"}, {u"LastUserEmail", u"ann@example.org"}}},
        {"format as shown",
         SettingsPage::kFormat,
         {},
         {{u"DefaultEncoding", 20866},
          {u"ReformatOutDisable", 0},
          {u"ReformatOutWidth", 75},
          {u"HideVScroll", 0},
          {u"SendFlowed", 0},
          {u"ContentTransferEncoding", 0}},
         {}},
        {"Cyrillic (Windows), width 120, hidden scroll bar, flowed, base 64",
         SettingsPage::kFormat,
         [check](SettingsSheet& s) {
             auto* combo = Find<QComboBox>(s, "defaultEncoding");
             EXPECT_EQ(combo->currentText(), "Cyrillic (KOI8-R)");
             combo->setCurrentIndex(combo->findText(QStringLiteral("Cyrillic (Windows)")));
             Type(Find<QLineEdit>(s, "reformatWidth"), QStringLiteral("120"));
             check("hideScrollbar", true)(s);
             check("sendFlowed", true)(s);
             Click(Find<QRadioButton>(s, "postAsBase64"));
         },
         {{u"DefaultEncoding", 1251},
          {u"ReformatOutWidth", 120},
          {u"HideVScroll", 1},
          {u"SendFlowed", 1},
          {u"ContentTransferEncoding", 1}},
         {}},
        {"reformatting off disables the width",
         SettingsPage::kFormat,
         [check](SettingsSheet& s) {
             check("reformatOut", false)(s);
             EXPECT_FALSE(Find<QLineEdit>(s, "reformatWidth")->isEnabled());
             Click(Find<QRadioButton>(s, "postAsQuotedPrintable"));
         },
         {{u"ReformatOutDisable", 1}, {u"ContentTransferEncoding", 2}},
         {}},
        {"misc as shown",
         SettingsPage::kMisc,
         {},
         {{u"ArticlesCountLimit", 100},
          {u"SendAllDuringSync", 0},
          {u"NotPackDuringSync", 0},
          {u"DeleteReadDuringPack", 0},
          {u"ConnectToWorkFirst", 0}},
         {{u"DatabasePath", u"\\My Documents\\NewsGroups"}}},
        {"misc changed",
         SettingsPage::kMisc,
         [check](SettingsSheet& s) {
             Type(Find<QLineEdit>(s, "articlesPerSession"), QStringLiteral("250"));
             check("sendAllDuringSync", true)(s);
             check("packDuringSync", false)(s);
             check("deleteReadDuringPack", true)(s);
             check("connectToWorkFirst", true)(s);
         },
         {{u"ArticlesCountLimit", 250},
          {u"SendAllDuringSync", 1},
          {u"NotPackDuringSync", 1},
          {u"DeleteReadDuringPack", 1},
          {u"ConnectToWorkFirst", 1}},
         {}},
        {"group as shown",
         SettingsPage::kGroup,
         {},
         {{u"GroupReplyMode", 0}, {u"NoInitialsInQuote", 0}},
         {{u"NewArticleHello", u"Hello All"},
          {u"ReplyArticleHello", u"Reply to message from $F ($T) about \"$S\":"},
          {u"ArticleBye", u"Bye\n$N <$E>\n$D\n\n=== Posted with $V"}}},
        {"quote without initials",
         SettingsPage::kGroup,
         [check](SettingsSheet& s) {
             Click(Find<QRadioButton>(s, "groupQuote"));
             check("initials", false)(s);
         },
         {{u"GroupReplyMode", 1}, {u"NoInitialsInQuote", 1}},
         {}},
        {"no original text",
         SettingsPage::kGroup,
         [](SettingsSheet& s) { Click(Find<QRadioButton>(s, "groupNone")); },
         {{u"GroupReplyMode", 2}},
         {}},
        {"quote and write below",
         SettingsPage::kGroup,
         [](SettingsSheet& s) { Click(Find<QRadioButton>(s, "groupQuoteBelow")); },
         {{u"GroupReplyMode", 3}},
         {}},
        {"e-mail as shown",
         SettingsPage::kEmail,
         {},
         {{u"EmailReplyMode", 0}},
         {{u"ReplyEmailHello", u"Hello $F\nReply to your message from $T about \"$S\":"},
          {u"EmailBye", u"Bye\n$N <$E>\n$D"},
          {u"MailAccount", u"Pelorin"},
          {u"SendmailCommand", u""}}},
        {"e-mail hand-over",
         SettingsPage::kEmail,
         [](SettingsSheet& s) {
             Type(Find<QLineEdit>(s, "mailAccount"), QStringLiteral("Work"));
             Type(Find<QLineEdit>(s, "sendmailCommand"),
                  QStringLiteral(" /usr/sbin/sendmail -oi "));
         },
         {},
         {{u"MailAccount", u"Work"}, {u"SendmailCommand", u"/usr/sbin/sendmail -oi"}}},
        {"e-mail quoting",
         SettingsPage::kEmail,
         [](SettingsSheet& s) { Click(Find<QRadioButton>(s, "emailQuote")); },
         {{u"EmailReplyMode", 1}},
         {}},
        {"e-mail quoting, writing below",
         SettingsPage::kEmail,
         [](SettingsSheet& s) { Click(Find<QRadioButton>(s, "emailQuoteBelow")); },
         {{u"EmailReplyMode", 3}},
         {}},
        {"words as shown", SettingsPage::kWords, {}, {}, {{u"CarbonKeywords", u""}}},
        {"two keywords",
         SettingsPage::kWords,
         [](SettingsSheet& s) {
             Type(Find<QPlainTextEdit>(s, "carbonKeywords"), QStringLiteral("pelorin\nAnn E."));
         },
         {},
         {{u"CarbonKeywords", u"pelorin\nAnn E."}}},
        {"font as shown",
         SettingsPage::kFont,
         {},
         {{u"FontSizeSmall", 11},
          {u"FontSizeMedium", 13},
          {u"FontSizeLarge", 15},
          {u"UseCleartype", 0}},
         {}},
        {"font changed",
         SettingsPage::kFont,
         [check](SettingsSheet& s) {
             Type(Find<QLineEdit>(s, "fontSmall"), QStringLiteral("6"));
             Type(Find<QLineEdit>(s, "fontMedium"), QStringLiteral("20"));
             Type(Find<QLineEdit>(s, "fontLarge"), QStringLiteral("72"));
             check("useCleartype", true)(s);
         },
         {{u"FontSizeSmall", 6},
          {u"FontSizeMedium", 20},
          {u"FontSizeLarge", 72},
          {u"UseCleartype", 1}},
         {}},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDevice device;
        settings::SettingsStore store;
        store.WriteString(settings::kDatabasePath.name, kTestFolder);
        SettingsSheet& sheet = Open(c.page);
        EXPECT_EQ(sheet.currentPage(), c.page);
        if (c.change)
            c.change(sheet);
        ASSERT_TRUE(Ok());
        for (const auto& [name, value] : c.ints) {
            EXPECT_TRUE(store.Exists(name)) << QString::fromStdU16String(name).toStdString();
            EXPECT_EQ(store.ReadInt(name), value) << QString::fromStdU16String(name).toStdString();
        }
        for (const auto& [name, value] : c.texts) {
            EXPECT_EQ(store.ReadString(name), value)
                << QString::fromStdU16String(name).toStdString();
        }
        EXPECT_TRUE(questions_.told.isEmpty()) << questions_.told.join('\n').toStdString();
    }
}

// "Initials" can be chosen only while the original is quoted.
TEST_F(SheetTest, InitialsOnlyWhileQuoting) {
    settings::SettingsStore().Write(settings::kGroupReplyMode, 1);
    SettingsSheet& sheet = Open(SettingsPage::kGroup);
    auto* initials = Find<QCheckBox>(sheet, "initials");
    EXPECT_TRUE(initials->isEnabled());
    Click(Find<QRadioButton>(sheet, "groupCopy"));
    EXPECT_FALSE(initials->isEnabled());
    Click(Find<QRadioButton>(sheet, "groupNone"));
    EXPECT_FALSE(initials->isEnabled());
    Click(Find<QRadioButton>(sheet, "groupQuote"));
    EXPECT_TRUE(initials->isEnabled());
    Click(Find<QRadioButton>(sheet, "groupNone"));
    Click(Find<QRadioButton>(sheet, "groupQuoteBelow"));
    EXPECT_TRUE(initials->isEnabled());
}

// Changes on every page, then Cancel: nothing is stored, and the key map stays as it was.
TEST_F(SheetTest, CancelStoresNothing) {
    // Binds a key and saves the map, so there is a file on the device whose bytes can be compared.
    // Without one, the test could not show that Cancel leaves an existing file alone.
    keyMap_.SetKey(0, keymap::key::kSoft4);
    ASSERT_TRUE(keyMap_.Save());
    const std::string keyFile = device_.Host("My Documents/NewsGroups/hkeymap.bin");
    const std::string keyBytes = ReadHostFile(keyFile);
    const keymap::Table keys = keyMap_.entries();
    // The snapshots of the file, the table and the store are taken before the sheet opens, so
    // anything written on opening a page would show up as well.
    const auto before = StoreContents();

    SettingsSheet& sheet = Open();
    Type(Find<QLineEdit>(sheet, "senderName"), QStringLiteral("Someone"));
    // Each page is brought up through its button before its controls are changed. Only visited
    // pages take part in storing, so a change on a page never shown would prove nothing about
    // Cancel.
    Click(sheet.pageButton(SettingsPage::kFormat));
    Type(Find<QLineEdit>(sheet, "reformatWidth"), QStringLiteral("99"));
    Click(sheet.pageButton(SettingsPage::kMisc));
    Click(Find<QCheckBox>(sheet, "sendAllDuringSync"));
    Type(Find<QLineEdit>(sheet, "databaseFolder"), QStringLiteral("\\Elsewhere"));
    Click(sheet.pageButton(SettingsPage::kGroup));
    Type(Find<QPlainTextEdit>(sheet, "newArticleHello"), QStringLiteral("Hi"));
    Click(sheet.pageButton(SettingsPage::kEmail));
    Click(Find<QRadioButton>(sheet, "emailNone"));
    Click(sheet.pageButton(SettingsPage::kWords));
    Type(Find<QPlainTextEdit>(sheet, "carbonKeywords"), QStringLiteral("x"));
    Click(sheet.pageButton(SettingsPage::kKeys));
    Click(Find<QPushButton>(sheet, "clearKey"));
    // Reset followed by OK would delete the key file, as ResetThenOkDeletesTheFile shows. After
    // Cancel the file must still be there with the same bytes.
    Click(Find<QPushButton>(sheet, "resetKeys"));
    Click(sheet.pageButton(SettingsPage::kFont));
    Type(Find<QLineEdit>(sheet, "fontLarge"), QStringLiteral("30"));
    Cancel();

    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
    EXPECT_EQ(StoreContents(), before);
    EXPECT_EQ(keyMap_.entries(), keys);
    EXPECT_EQ(ReadHostFile(keyFile), keyBytes);
    // The folder typed on the Misc page must not have been created, and the next check shows that
    // the question about moving the database was not asked either.
    EXPECT_FALSE(fs::exists(device_.Host("Elsewhere")));
    EXPECT_TRUE(questions_.asked.isEmpty());
}

// A page that was never shown neither loads nor stores: OK on the User page writes the user's
// two values and nothing else.
TEST_F(SheetTest, UnvisitedPagesStoreNothing) {
    // Zero lies outside the 6 to 72 that the Font page accepts. If OK checked or stored a page
    // that was never shown, it would refuse this value or replace it, and either would fail the
    // test.
    settings::SettingsStore().WriteInt(u"FontSizeSmall", 0);
    auto expected = StoreContents();
    SettingsSheet& sheet = Open();
    for (const shell::SettingsPageInfo& info : shell::SettingsPages())
        EXPECT_EQ(sheet.visited(info.page), info.page == SettingsPage::kUser);
    Type(Find<QLineEdit>(sheet, "senderName"), QStringLiteral("Ann"));
    ASSERT_TRUE(Ok());
    // The pair holds the value read as a number and as a text, and a text reads as the number 0.
    // The user's two values are the only differences expected from the earlier snapshot.
    expected[u"LastUserName"] = {0, u"Ann"};
    expected[u"LastUserEmail"] = {0, u""};
    EXPECT_EQ(StoreContents(), expected);
    // The Keys page was not visited, so OK must not write a key file for the unchanged table
    // either.
    EXPECT_FALSE(fs::exists(device_.Host("My Documents/NewsGroups/hkeymap.bin")));
}

// What the user types into a template, on the page or in the template editor, is stored as it
// is and is what a new composition starts with: a backslash, the pair backslash-n and real line
// breaks each stay what they are.
TEST_F(SheetTest, TemplatesAreKeptExactlyAsTyped) {
    // Holds a lone backslash, a backslash followed by the letter n, one real line break and a
    // no-break space, so it is two lines and not three. QPlainTextEdit's toPlainText() turns
    // no-break spaces into ordinary ones, so the comparison with the stored text fails if that
    // character is lost on the way.
    const QString onPage = QStringLiteral("Hi \\ all\\nstill line one\nline two\xa0$N");
    // The second line ends in a backslash right before a real line break, and an empty line
    // follows. Any escaping or unescaping on the way to the store would alter one of these places.
    const QString inEditor = QStringLiteral("Bye\\n\nC:\\new\\\n\n-- $E");
    SettingsSheet& sheet = Open(SettingsPage::kGroup);
    Type(Find<QPlainTextEdit>(sheet, "newArticleHello"), onPage);

    // The editor shows the text with its real line breaks; Cancel leaves the field alone.
    auto* bye = Find<QPlainTextEdit>(sheet, "articleBye");
    bool cancelled = false;
    // Set up before the click on articleByeMore, because that click returns only when the editor
    // has closed. The flag checked after it proves that the step ran.
    WhenReady(
        &sheet, [] { return ShownEditor() != nullptr; },
        [&] {
            TemplateEditor* editor = ShownEditor();
            EXPECT_EQ(editor->windowTitle(), "Misc");
            EXPECT_EQ(editor->edit()->toPlainText(), "Bye\n$N <$E>\n$D\n\n=== Posted with $V");
            Type(editor->edit(), QStringLiteral("thrown away"));
            // Rejecting after typing is the point of this first round: the page's field must still
            // hold the old text when the click returns.
            editor->reject();
            cancelled = true;
        });
    Click(Find<QPushButton>(sheet, "articleByeMore"));
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(bye->toPlainText(), "Bye\n$N <$E>\n$D\n\n=== Posted with $V");

    bool typed = false;
    WhenReady(
        &sheet, [] { return ShownEditor() != nullptr; },
        [&] {
            TemplateEditor* editor = ShownEditor();
            Type(editor->edit(), inEditor);
            editor->accept();
            typed = true;
        });
    Click(Find<QPushButton>(sheet, "articleByeMore"));
    EXPECT_TRUE(typed);
    // Accepting copies the text back to the page's field only. It reaches the store with the OK
    // that follows.
    EXPECT_EQ(bye->toPlainText(), inEditor);
    ASSERT_TRUE(Ok());

    settings::SettingsStore store;
    EXPECT_EQ(store.ReadString(u"NewArticleHello"), onPage.toStdU16String());
    EXPECT_EQ(store.ReadString(u"ArticleBye"), inEditor.toStdU16String());
    compose::Source source;
    source.userName = u"Ann";
    source.userEmail = u"ann@example.org";
    source.groupName = u"alt.t";
    // Composes from the templates as read back from the store, so the test covers the whole way
    // from the keyboard to the body of an article and not just the stored strings.
    const compose::Composition article = compose::Compose(
        compose::Kind::kNewArticle, compose::ReplyMode::kCopy, compose::TemplatesOf(store), source);
    // The expected text is built by plain replacement: $N becomes the name and real line breaks
    // become CR LF. The typed pair of backslash and n has to come through as two characters.
    const std::u16string hello = compose::WithCrLf(
        QString(onPage).replace(QStringLiteral("$N"), QStringLiteral("Ann")).toStdU16String());
    const std::u16string farewell =
        compose::WithCrLf(QString(inEditor)
                              .replace(QStringLiteral("$E"), QStringLiteral("ann@example.org"))
                              .toStdU16String());
    // Of the four line ends after the greeting, the first closes its last line and the other three
    // leave empty lines before the farewell. One more ends the body.
    EXPECT_EQ(article.body, hello + u"\r\n\r\n\r\n\r\n" + farewell + u"\r\n");
}

// A number out of range is said, its page comes up with the caret in the field, and nothing at
// all is stored, not even the other pages' changes.
TEST_F(SheetTest, NumbersOutOfRangeAreRefused) {
    struct Case {
        const char* what;
        SettingsPage page;
        const char* field;
        const char* text;
        const char* told;
    };
    const Case cases[] = {
        {"width too small", SettingsPage::kFormat, "reformatWidth", "19",
         "Format: The reformat width must be a number from 20 to 200."},
        {"width too large", SettingsPage::kFormat, "reformatWidth", "201",
         "Format: The reformat width must be a number from 20 to 200."},
        {"no width", SettingsPage::kFormat, "reformatWidth", "",
         "Format: The reformat width must be a number from 20 to 200."},
        {"small font too small", SettingsPage::kFont, "fontSmall", "5",
         "Font: A font size must be a number from 6 to 72."},
        {"large font too large", SettingsPage::kFont, "fontLarge", "73",
         "Font: A font size must be a number from 6 to 72."},
        {"no articles", SettingsPage::kMisc, "articlesPerSession", "0",
         "Misc: The number of articles per session must be a number from 1 to 99999."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        questions_.told.clear();
        const auto before = StoreContents();
        SettingsSheet& sheet = Open(c.page);
        auto* field = Find<QLineEdit>(sheet, c.field);
        Type(field, QString::fromLatin1(c.text));
        // Changes elsewhere, and OK pressed from another page.
        Click(sheet.pageButton(SettingsPage::kUser));
        Type(Find<QLineEdit>(sheet, "senderName"), QStringLiteral("Not stored"));
        EXPECT_FALSE(Ok());
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_EQ(questions_.told, QStringList{QString::fromLatin1(c.told)});
        EXPECT_EQ(sheet.currentPage(), c.page);
        EXPECT_EQ(sheet.focusWidget(), static_cast<QWidget*>(field));
        EXPECT_EQ(StoreContents(), before);

        // Mended, it is taken.
        Type(field, QStringLiteral("25"));
        EXPECT_TRUE(Ok());
        EXPECT_EQ(settings::SettingsStore().ReadString(u"LastUserName"), u"Not stored");
        settings::SettingsStore().Delete(u"LastUserName");
    }
}

// The rules page: a rule added in the editor (a regular expression that does not compile is
// refused with the engine's reason, the editor stays with the caret in the text), edited and
// deleted; OK stores the list, Cancel leaves the stored one.
TEST_F(SheetTest, RulesAreAddedEditedAndDeletedOnTheirPage) {
    std::u16string error;
    ASSERT_TRUE(rules::AddRule(
        [] {
            rules::Rule rule;
            rule.pattern = u"Spammer";
            return rule;
        }(),
        &error));
    SettingsSheet& sheet = Open(SettingsPage::kRules);
    auto* list = Find<QListWidget>(sheet, "rulesList");
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(),
              QStringLiteral("hide: From contains \"Spammer\"\nevery group, no end"));

    const auto editor = [] { return qobject_cast<RuleEditor*>(QApplication::activeModalWidget()); };
    bool refused = false;
    WhenReady(
        &sheet, [&] { return editor() != nullptr; },
        [&] {
            RuleEditor* shown = editor();
            Find<QComboBox>(*shown, "ruleAction")->setCurrentIndex(2);
            Find<QComboBox>(*shown, "ruleHeader")->setCurrentIndex(1);
            Find<QComboBox>(*shown, "ruleMatch")->setCurrentIndex(2);
            Type(shown->patternField(), QStringLiteral("(\\[ANN\\]"));
            Type(Find<QLineEdit>(*shown, "ruleExpiry"), QStringLiteral("2031-02-01"));
            Click(Find<QPushButton>(*shown, "ruleOk"));
            refused = shown->isVisible() && shown->patternField()->hasFocus();
            Type(shown->patternField(), QStringLiteral("^\\[ANN\\]"));
            Click(Find<QPushButton>(*shown, "ruleOk"));
        });
    Click(Find<QPushButton>(sheet, "ruleAdd"));
    EXPECT_TRUE(refused);
    EXPECT_EQ(questions_.told,
              QStringList{QStringLiteral(
                  "Rule: The regular expression is not valid: missing ): (\\[ANN\\].")});
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("highlight: Subject matches \"^\\[ANN\\]\"\n"
                                                    "every group, until 2031-02-01"));

    // The first rule, edited into a thread rule of some groups.
    list->setCurrentRow(0);
    WhenReady(
        &sheet, [&] { return editor() != nullptr; },
        [&] {
            RuleEditor* shown = editor();
            EXPECT_EQ(shown->patternField()->text(), QStringLiteral("Spammer"));
            Type(Find<QLineEdit>(*shown, "ruleGroups"), QStringLiteral("comp.*"));
            Click(Find<QCheckBox>(*shown, "ruleThread"));
            Click(Find<QPushButton>(*shown, "ruleOk"));
        });
    Click(Find<QPushButton>(sheet, "ruleEdit"));
    EXPECT_EQ(
        list->item(0)->text(),
        QStringLiteral("hide: From contains \"Spammer\"\ngroups comp.*, whole thread, no end"));
    EXPECT_EQ(rules::LoadRules().size(), 1u) << "nothing stored before OK";
    ASSERT_TRUE(Ok());
    std::vector<rules::Rule> stored = rules::LoadRules();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].scope, rules::Scope::kThread);
    EXPECT_EQ(stored[0].groups, u"comp.*");
    EXPECT_EQ(stored[1].match, rules::Match::kRegex);
    EXPECT_EQ(rules::FormatExpiry(stored[1].expires), u"2031-02-01");

    // Deleted, then Cancel: the stored list stays.
    SettingsSheet& again = Open(SettingsPage::kRules);
    auto* shownList = Find<QListWidget>(again, "rulesList");
    shownList->setCurrentRow(0);
    Click(Find<QPushButton>(again, "ruleDelete"));
    EXPECT_EQ(shownList->count(), 1);
    Cancel();
    EXPECT_EQ(rules::LoadRules(), stored);
}

TEST_F(SheetTest, HelpOpensTheSettingsHelp) {
    // The help folder outlives the sheet, so it is pointed at the pages in the source tree here
    // and put back to an empty string at the end of the test.
    SetHelpFolder(QStringLiteral(PELORIN_SOURCE_DIR "/reader/ui/assets/help"));
    SettingsSheet& sheet = Open(SettingsPage::kKeys);
    Click(Find<QPushButton>(sheet, "settingsHelp"));
    QWidget* help = nullptr;
    // The help is a top-level window and is looked up among all of them by object name, since Find
    // searches only below the sheet. Hidden windows are passed over.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == "pelorinHelpWindow" && widget->isVisible())
            help = widget;
    }
    ASSERT_NE(help, nullptr);
    auto* browser = help->findChild<QTextBrowser*>();
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->source().fileName(), "Pelorin3.htm");
    // The fragment is the place within the page, so the help must open at its settings section and
    // not at the top.
    EXPECT_EQ(browser->source().fragment(), "settings");
    help->close();
    SetHelpFolder(QString());
}

// ---- Keys ----

class KeysTest : public SheetTest {
  protected:
    QTreeWidget* List() { return Find<QTreeWidget>(*sheet_, "keyList"); }
    // Rows of the list and entries of the key map share their index, which is how row 5 here is
    // compared with entries()[5] after OK.
    int Row() { return List()->indexOfTopLevelItem(List()->currentItem()); }
    // Joins the two columns with a tab, key code first. A row without a key therefore starts with
    // the tab, as in "\tScreen: Toggle List/Article".
    QString RowText(int row) {
        QTreeWidgetItem* item = List()->topLevelItem(row);
        return item->text(0) + QLatin1Char('\t') + item->text(1);
    }
    QString Label() { return Find<QPushButton>(*sheet_, "keyLabel")->text(); }
};

// Moving through the list with the arrow keys binds nothing; a key binds only after "Press key"
// (or Return on the list), and only once.
TEST_F(KeysTest, AKeyBindsOnlyWhenAskedFor) {
    Open(SettingsPage::kKeys);
    const keymap::Table before = keyMap_.entries();
    EXPECT_EQ(RowText(0), "193\tScreen: Toggle Full Screen");
    EXPECT_EQ(RowText(2), "\tScreen: Toggle List/Article");
    EXPECT_EQ(Label(), "Key: 193 Soft key 1");
    List()->setFocus();
    // Six moves down and one up lead from row 0 to row 5. Row 5 has no key, so a binding made by
    // mistake during the moves would show in the label.
    for (int i = 0; i < 6; ++i)
        Key(List(), Qt::Key_Down);
    Key(List(), Qt::Key_Up);
    Key(List(), Qt::Key_F3);  // not asked for: ignored
    EXPECT_EQ(Row(), 5);
    EXPECT_EQ(Label(), "Key: none");
    EXPECT_TRUE(sheet_->isVisible());

    Click(Find<QPushButton>(*sheet_, "pressKey"));
    EXPECT_EQ(Label(), "Press a key now");
    // A refused key does not end the waiting state: the label asks for another one, and the next
    // key pressed is still taken as the binding.
    Key(List(), Qt::Key_A);  // the key map cannot hold it
    EXPECT_EQ(Label(), "This key cannot be used. Press another key");
    Key(List(), Qt::Key_Down);
    EXPECT_EQ(Row(), 5);  // taken as the key, not as a move
    EXPECT_EQ(RowText(5), "40\tScreen: Thread List View");
    EXPECT_EQ(Label(), "Key: 40 Down");
    Key(List(), Qt::Key_Down);  // the state is over: a move again
    EXPECT_EQ(Row(), 6);

    // Return on the list asks for a key; Escape ends the state without closing the sheet.
    Key(List(), Qt::Key_Return);
    EXPECT_EQ(Label(), "Press a key now");
    // In a dialog Return often presses a default button. Here it must only start the waiting for a
    // key, so the sheet has to stay open.
    EXPECT_TRUE(sheet_->isVisible());
    // Escape would normally reject a dialog. While a key is awaited it ends just that state, and
    // row 6 stays without a key.
    Key(List(), Qt::Key_Escape);
    EXPECT_TRUE(sheet_->isVisible());
    EXPECT_EQ(Label(), "Key: none");
    Key(List(), Qt::Key_Return);
    Key(List(), Qt::Key_F6);
    EXPECT_EQ(RowText(6), "198\tScreen: Outbox View");
    EXPECT_TRUE(sheet_->isVisible());

    // The frame's map is untouched until OK.
    EXPECT_EQ(keyMap_.entries(), before);
    ASSERT_TRUE(Ok());
    EXPECT_EQ(keyMap_.entries()[5].key, keymap::key::kDown);
    EXPECT_EQ(keyMap_.entries()[6].key, keymap::key::kApp6);
}

// Every key the window dispatches can be bound by pressing it.
TEST_F(KeysTest, TheApplicationButtonsBindLikeAnyKey) {
    // Several keys of the keyboard share one code: F1 and Context1 both give 193, F4 and Context4
    // both 196, and Select and Enter both 13. The table in the key map knows only the codes.
    const std::pair<Qt::Key, uint32_t> keys[] = {
        {Qt::Key_F1, 193},       {Qt::Key_F2, 194},       {Qt::Key_F3, 195},
        {Qt::Key_F4, 196},       {Qt::Key_F5, 197},       {Qt::Key_F6, 198},
        {Qt::Key_Context1, 193}, {Qt::Key_Context2, 194}, {Qt::Key_Context3, 195},
        {Qt::Key_Context4, 196}, {Qt::Key_Select, 13},    {Qt::Key_Enter, 13},
        {Qt::Key_Left, 37},      {Qt::Key_Up, 38},        {Qt::Key_Right, 39},
        {Qt::Key_Down, 40},
    };
    Open(SettingsPage::kKeys);
    List()->setCurrentItem(List()->topLevelItem(2));
    for (const auto& [qtKey, code] : keys) {
        Click(Find<QPushButton>(*sheet_, "pressKey"));
        // The key goes to the button that was just clicked, whereas the test above sends it to the
        // list. The sheet has to catch it in both places, even though a button would itself react
        // to some of these keys.
        Key(Find<QPushButton>(*sheet_, "pressKey"), qtKey);
        EXPECT_EQ(RowText(2), QString::number(code) + "\tScreen: Toggle List/Article") << code;
    }
}

// Clear, Reset and the keys pop-up, then OK: the file holds exactly what the key map itself
// writes for the same table.
TEST_F(KeysTest, ClearResetAndThePopUpThenOkSavesTheFile) {
    const std::string file = device_.Host("My Documents/NewsGroups/hkeymap.bin");
    Open(SettingsPage::kKeys);
    // The first row is the current one when the page opens, so Clear takes 193 away from it and
    // Reset brings it back from the built-in table.
    Click(Find<QPushButton>(*sheet_, "clearKey"));
    EXPECT_EQ(RowText(0), "\tScreen: Toggle Full Screen");
    EXPECT_EQ(Label(), "Key: none");
    Click(Find<QPushButton>(*sheet_, "resetKeys"));
    EXPECT_EQ(RowText(0), "193\tScreen: Toggle Full Screen");

    // The pop-up offers the keys a page cannot always receive, commands 32860 to 32868.
    const std::pair<int, const char*> choices[] = {
        {3, "Soft key 4"}, {12, "Right"}, {13, "Return"}, {34, "Up"}};
    for (const auto& [row, text] : choices) {
        List()->setCurrentItem(List()->topLevelItem(row));
        Click(Find<QPushButton>(*sheet_, "keyLabel"));
        // Unlike the template editor, the pop-up does not hold up the click that opens it, so its
        // entries can be read and triggered right here.
        QMenu* menu = sheet_->openMenu();
        ASSERT_NE(menu, nullptr);
        QStringList items;
        QList<int> commands;
        for (QAction* action : menu->actions()) {
            items << action->text();
            commands << action->data().toInt();
        }
        EXPECT_EQ(items, (QStringList{"Soft key 1", "Soft key 2", "Soft key 3", "Soft key 4",
                                      "Left", "Right", "Up", "Down", "Return"}));
        // With nine entries, a first number of 32860 and a last of 32868 fit one unbroken run in
        // the order shown.
        EXPECT_EQ(commands.first(), 32860);
        EXPECT_EQ(commands.last(), 32868);
        // The entry is found by its text, so the choice does not depend on its position.
        // Triggering an action from code does not close its menu, which is why it is hidden
        // afterwards.
        menu->actions()[static_cast<int>(items.indexOf(QString::fromLatin1(text)))]->trigger();
        menu->hide();
    }
    List()->setCurrentItem(List()->topLevelItem(1));
    Click(Find<QPushButton>(*sheet_, "clearKey"));
    // Clear, Reset and the choices from the pop-up have so far changed only the sheet's own copy;
    // the file is first written by OK.
    EXPECT_FALSE(fs::exists(file));
    ASSERT_TRUE(Ok());

    // Read into memory now, because the expected map is saved to the same path further down and
    // overwrites this file.
    const std::string written = ReadHostFile(file);
    EXPECT_EQ(written.size(), 18340u);
    // A new map given the same five changes as the sheet: keys for rows 3, 12, 13 and 34, and none
    // for row 1. The first Clear does not count, as Reset undid it.
    keymap::KeyMap expected;
    expected.SetKey(3, keymap::key::kSoft4);
    expected.SetKey(12, keymap::key::kRight);
    expected.SetKey(13, keymap::key::kReturn);
    expected.SetKey(34, keymap::key::kUp);
    expected.Clear(1);
    EXPECT_EQ(keyMap_.entries(), expected.entries());
    ASSERT_TRUE(expected.Save());
    EXPECT_EQ(ReadHostFile(file), written);
    keymap::KeyMap reread;
    ASSERT_EQ(reread.Load(), keymap::KeyMap::LoadResult::kLoaded);
    EXPECT_EQ(reread.entries(), expected.entries());
}

// Reset then OK: the file goes and the built-in table is in force.
TEST_F(KeysTest, ResetThenOkDeletesTheFile) {
    const std::string file = device_.Host("My Documents/NewsGroups/hkeymap.bin");
    // Takes the key from the first entry and saves, so there is a file to be deleted and a table
    // that differs from the built-in one before Reset.
    keyMap_.SetKey(0, keymap::key::kNone);
    ASSERT_TRUE(keyMap_.Save());
    Open(SettingsPage::kKeys);
    Click(Find<QPushButton>(*sheet_, "resetKeys"));
    // Reset alone changes just the sheet's copy. The file is still there until OK confirms it.
    EXPECT_TRUE(fs::exists(file));
    ASSERT_TRUE(Ok());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(keyMap_.entries(), keymap::BuiltInTable());
}

// ---- Through the window ----

// Scripted answers, with a step run when a question is asked (before it is answered).
class HookedQuestions : public ScriptedQuestions {
  public:
    bool Ask(const QString& text, const QString& caption, MessageIcon icon) override {
        // The hook runs after the checks that come before the question but ahead of the move that
        // follows a yes. That gap lets a test change the folders at a point it could not otherwise
        // reach. Without a hook this behaves like the base class.
        if (onAsk)
            onAsk();
        return ScriptedQuestions::Ask(text, caption, icon);
    }
    std::function<void()> onAsk;
};

class FrameSheetTest : public ::testing::Test {
  protected:
    FrameSheetTest() {
        settings::SettingsStore store;
        store.WriteString(settings::kDatabasePath.name, kTestFolder);
        store.WriteInt(settings::kTaskTimeout.name, 20);
        // With a name and an address stored, starting an article does not lead to the question
        // about the user's identity. The test of that question empties the address again.
        store.Write(settings::kLastUserName, u"Ann Example");
        store.Write(settings::kLastUserEmail, u"ann@example.org");
    }
    // Takes the window down while every member is still alive, among them the questions it points
    // to and the device it works on.
    ~FrameSheetTest() override { frame_.reset(); }

    MainFrame& Open() {
        FrameOptions options;
        options.taskTimeoutMs = 20;
        options.startDelayMs = 0;
        options.transportFolder = FAKE_TRANSPORT_DIR;
        options.questions = &questions_;
        frame_ = std::make_unique<MainFrame>(options);
        frame_->show();
        // Tests start from a loaded group list, so their commands do not run into the first
        // loading.
        EXPECT_TRUE(WaitForList());
        return *frame_;
    }
    bool WaitForList() {
        return WaitFor([this] {
            // The list is checked for null before it is asked whether it is loading, because this
            // is polled while the window may still be setting itself up.
            return frame_->mode() == md::kGroupList && frame_->groupList() &&
                   !frame_->groupList()->loading();
        });
    }
    static void MakeGroup(const std::u16string& name) {
        // The database object is local and closes when the function returns. A group still held
        // open would make the move below report that it is in use.
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Create(0, name, u"news.example.org:119", 14, 0));
    }
    // Runs `drive` on the sheet once the window shows it, while `open` (which shows it) waits.
    bool Drive(const std::function<void(SettingsSheet&)>& drive,
               const std::function<bool()>& open) {
        bool driven = false;
        // Must be set up before open() runs, because open() returns only once the sheet has
        // closed. The references captured here stay valid for the same reason.
        WhenReady(
            frame_.get(),
            [this] { return frame_->settingsSheet() && frame_->settingsSheet()->isVisible(); },
            [&] {
                SettingsSheet* sheet = frame_->settingsSheet();
                driven = true;
                drive(*sheet);
                // Closes a sheet that the step left open, for example after an OK that was refused
                // or an ASSERT that ended the step early. Otherwise open() would never return and
                // the test would hang.
                if (sheet->isVisible())
                    sheet->reject();
            });
        // Passes on what the command returned: for the Settings command, true after OK and false
        // after Cancel. The window must have dropped its sheet by then.
        const bool result = open();
        EXPECT_TRUE(driven);
        EXPECT_EQ(frame_->settingsSheet(), nullptr);
        return result;
    }
    bool Settings(const std::function<void(SettingsSheet&)>& drive) {
        return Drive(drive, [this] { return frame_->Execute(cmd::kSettings); });
    }
    static void Ok(SettingsSheet& sheet) { Click(Find<QPushButton>(sheet, "settingsOk")); }

    TempDevice device_;
    HookedQuestions questions_;
    std::unique_ptr<MainFrame> frame_;
    std::unique_ptr<groupdb::GroupDatabase> holder_;  // another holder of a group
    std::string lastFile_;                            // the database's last file by name
};

// Settings opens from every screen (its Tools menu offers it), on the User page, over the
// whole window.
TEST_F(FrameSheetTest, OpensFromEveryScreen) {
    MakeGroup(u"alt.t");
    MainFrame& frame = Open();
    const std::pair<const char*, std::function<void()>> screens[] = {
        {"group list", [] {}},
        {"outbox", [&] { frame.SetMode(md::kOutbox); }},
        {"carbon copies", [&] { frame.SetMode(md::kCarbons); }},
        {"about", [&] { frame.Execute(cmd::kAbout); }},
        {"split reader",
         [&] {
             settings::SettingsStore().Write(settings::kLastOpenedGroup, u"alt.t");
             frame.OpenRememberedGroup();
             EXPECT_TRUE(WaitFor([&] { return frame.mode() == md::kSplit; }));
         }},
        {"composer", [&] { EXPECT_TRUE(frame.SetMode(md::kNewArticle)); }},
    };
    for (const auto& [what, go] : screens) {
        SCOPED_TRACE(what);
        go();
        const int32_t mode = frame.mode();
        frame.RefreshCommandBar();
        bool offered = false;
        for (QAction* action : frame.toolsMenu()->actions())
            offered = offered || (action->data().toInt() == cmd::kSettings && action->isEnabled());
        EXPECT_TRUE(offered);
        bool shown = false;
        EXPECT_FALSE(Settings([&](SettingsSheet& sheet) {
            shown = sheet.isVisible();
            EXPECT_EQ(sheet.currentPage(), SettingsPage::kUser);
            EXPECT_EQ(sheet.windowTitle(), "Settings");
            EXPECT_EQ(sheet.size(), frame.size());
            Click(Find<QPushButton>(sheet, "settingsCancel"));
        }));
        EXPECT_TRUE(shown);
        EXPECT_EQ(frame.mode(), mode);
    }
    frame.SetMode(md::kGroupList);
    ASSERT_TRUE(WaitForList());
    bool enabled = false;
    for (QAction* action : frame.toolsMenu()->actions())
        enabled = enabled || (action->data().toInt() == cmd::kSettings && action->isEnabled());
    EXPECT_TRUE(enabled);
}

// "Use Cleartype" smooths the window's text: off (the default) it is drawn without smoothing,
// ticked and confirmed the views' fonts ask for antialiasing, the composer's too.
TEST_F(FrameSheetTest, UseCleartypeSmoothsTheWindowsText) {
    MakeGroup(u"alt.t");
    MainFrame& frame = Open();
    const auto strategyOf = [](QWidget* widget) { return widget->font().styleStrategy(); };
    EXPECT_EQ(strategyOf(&frame), QFont::NoAntialias);
    EXPECT_EQ(strategyOf(frame.groupList()), QFont::NoAntialias);
    ASSERT_TRUE(Settings([](SettingsSheet& sheet) {
        Click(sheet.pageButton(SettingsPage::kFont));
        Click(Find<QCheckBox>(sheet, "useCleartype"));
        Ok(sheet);
    }));
    EXPECT_EQ(settings::SettingsStore().Read(settings::kUseCleartype), 1);
    for (QWidget* widget : {static_cast<QWidget*>(&frame), static_cast<QWidget*>(frame.groupList()),
                            static_cast<QWidget*>(frame.readerView()->tree()),
                            static_cast<QWidget*>(frame.readerView()->viewer())})
        EXPECT_EQ(strategyOf(widget), QFont::PreferAntialias) << widget->objectName().toStdString();
    settings::SettingsStore().Write(settings::kLastOpenedGroup, u"alt.t");
    frame.OpenRememberedGroup();
    ASSERT_TRUE(WaitFor([&] { return frame.mode() == md::kSplit; }));
    ASSERT_TRUE(frame.Execute(cmd::kNewArticle));
    EXPECT_EQ(strategyOf(frame.composer()->textField()), QFont::PreferAntialias);
}

// The composer's identity question opens the sheet on its User page; the sender line shows
// what was entered.
TEST_F(FrameSheetTest, TheComposersIdentityQuestionOpensTheUserPage) {
    MakeGroup(u"alt.t");
    // The empty address is what makes the New Article command ask for the user's identity. The
    // name stays, and the sheet must show it.
    settings::SettingsStore().Write(settings::kLastUserEmail, u"");
    MainFrame& frame = Open();
    settings::SettingsStore().Write(settings::kLastOpenedGroup, u"alt.t");
    frame.OpenRememberedGroup();
    ASSERT_TRUE(WaitFor([&] { return frame.mode() == md::kSplit; }));
    // The answer is given in advance, because the question comes up inside the command, which does
    // not return in between.
    questions_.Answer(true);
    // Uses Drive directly because here the sheet is opened from within the New Article command and
    // not by the Settings command. After OK that same command goes on to the composer.
    ASSERT_TRUE(Drive(
        [](SettingsSheet& sheet) {
            EXPECT_EQ(sheet.currentPage(), SettingsPage::kUser);
            EXPECT_EQ(Find<QLineEdit>(sheet, "senderName")->text(), "Ann Example");
            Type(Find<QLineEdit>(sheet, "senderEmail"), QStringLiteral("ann@example.net"));
            Ok(sheet);
        },
        [&] { return frame.Execute(cmd::kNewArticle); }));
    EXPECT_EQ(frame.mode(), md::kNewArticle);
    EXPECT_EQ(frame.composer()->addressLine()->text(), "Ann Example <ann@example.net>");
}

// A key bound on the Keys page is dispatched by the window as soon as the sheet is confirmed;
// after Cancel the old binding stays.
TEST_F(FrameSheetTest, TheWindowDispatchesANewKeyAtOnce) {
    MainFrame& frame = Open();
    // F2 is the carbon copies' key; "Screen: Outbox View" comes before it in the table.
    const auto bindOutboxToF2 = [](SettingsSheet& sheet) {
        // Binds row 6, the outbox, to F2 and leaves the sheet open, so the two rounds below differ
        // only in the button that closes it.
        sheet.ShowPage(SettingsPage::kKeys);
        auto* list = Find<QTreeWidget>(sheet, "keyList");
        list->setCurrentItem(list->topLevelItem(6));
        auto* press = Find<QPushButton>(sheet, "pressKey");
        Click(press);
        Key(press, Qt::Key_F2);
    };
    EXPECT_FALSE(Settings([&](SettingsSheet& sheet) {
        bindOutboxToF2(sheet);
        Click(Find<QPushButton>(sheet, "settingsCancel"));
    }));
    Key(&frame, Qt::Key_F2);
    EXPECT_EQ(frame.mode(), md::kCarbons);
    // Back to the group list, so the second F2 starts from the same screen as the first.
    frame.SetMode(md::kGroupList);
    ASSERT_TRUE(WaitForList());

    EXPECT_TRUE(Settings([&](SettingsSheet& sheet) {
        bindOutboxToF2(sheet);
        Ok(sheet);
    }));
    Key(&frame, Qt::Key_F2);
    // Two rows now hold the code of F2. The outbox row comes first in the table and wins, so the
    // window shows the outbox instead of the carbon copies.
    EXPECT_EQ(frame.mode(), md::kOutbox);
    keymap::KeyMap saved;
    ASSERT_EQ(saved.Load(), keymap::KeyMap::LoadResult::kLoaded);
    EXPECT_EQ(saved.entries()[6].key, keymap::key::kSoft2);
}

// Moving the database from the Misc page onto a storage card, with every outcome said.
TEST_F(FrameSheetTest, MovingTheDatabaseFromTheMiscPage) {
    const std::u16string card = u"\\Storage Card\\NewsGroups";
    const std::string cardHost = "Storage Card/NewsGroups";
    const std::string homeHost = "My Documents/NewsGroups";
    struct Case {
        const char* what;
        bool answer;
        std::function<void()> before;  // before the sheet opens
        std::function<void()> onAsk;   // when the question is asked
        // False where a check made beforehand already rules the move out: a busy group and a file
        // of the same name are reported without asking the user first.
        bool asked;
        QString told;  // "caption: text"; "%1" stands for the first file of the database
        bool moved;
    };
    const Case cases[] = {
        {"moved",
         true,
         {},
         {},
         true,
         "Database: The database was moved to \\Storage Card\\NewsGroups.",
         true},
        {"declined",
         false,
         {},
         {},
         true,
         "Database: The database stays in \\My Documents\\NewsGroups.",
         false},
        {"a group is busy",
         true,
         [this] {
             // Holding the group open from outside the window makes the database busy. It is let
             // go again after the sheet has closed.
             holder_ = std::make_unique<groupdb::GroupDatabase>();
             ASSERT_TRUE(holder_->Open(u"alt.t"));
         },
         {},
         false,
         "Database: A group or the outbox is in use. The database was not moved.",
         false},
        {"a file of the same name there",
         true,
         [cardHost] { WriteHostFile(Host(cardHost + "/alt.t.eco"), "another database"); },
         {},
         false,
         "Database: The folder \\Storage Card\\NewsGroups already holds alt.t.eco. The database "
         "was not moved.",
         false},
        {"one file cannot move",
         true,
         {},
         [this, cardHost] {
             // A folder of a file's name appears in the new folder after the checks.
             fs::create_directories(Host(cardHost + "/" + lastFile_));
         },
         true,
         "Database: These files could not be moved to \\Storage Card\\NewsGroups: %1. The files "
         "already moved were moved back; the database stays in \\My Documents\\NewsGroups.",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh device for each case, as a successful move leaves the files and the stored path
        // elsewhere. The settings from the fixture belong to another device and are written again.
        TempDevice device;
        {
            settings::SettingsStore store;
            store.WriteString(settings::kDatabasePath.name, kTestFolder);
            store.WriteInt(settings::kTaskTimeout.name, 20);
        }
        // Puts a file below Storage Card on this device; the pop-up further down must then offer
        // the card beside the main memory.
        WriteHostFile(device.Host("Storage Card/.storage-card"), "");
        MakeGroup(u"alt.t");
        MakeGroup(u"comp.t");
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(device.Host(homeHost)))
            files.push_back(entry.path().filename().string());
        // A directory is listed in no particular order. Sorting fixes which name is the last, and
        // that name is both the one the final case blocks and the one put in place of %1 in the
        // messages.
        std::sort(files.begin(), files.end());
        lastFile_ = files.back();
        questions_.asked.clear();
        questions_.told.clear();
        questions_.onAsk = c.onAsk;
        MainFrame& frame = Open();
        ASSERT_EQ(frame.groupList()->topLevelItemCount(), 2);
        // Runs with the window open and its list loaded, so a group held open or a file on the
        // card cannot disturb the start.
        if (c.before)
            c.before();
        questions_.Answer(c.answer);

        // OK is accepted in every case, even when the move is declined or fails. The outcome shows
        // in the message and in where the files are.
        EXPECT_TRUE(Settings([&](SettingsSheet& sheet) {
            Click(sheet.pageButton(SettingsPage::kMisc));
            auto* folder = Find<QLineEdit>(sheet, "databaseFolder");
            EXPECT_EQ(folder->text(), "\\My Documents\\NewsGroups");
            Click(Find<QPushButton>(sheet, "chooseStorage"));
            QMenu* menu = sheet.openMenu();
            // A failed ASSERT leaves only this function, not the whole test. Drive then closes the
            // sheet so that the run can go on.
            ASSERT_NE(menu, nullptr);
            ASSERT_EQ(menu->actions().size(), 2);
            EXPECT_EQ(menu->actions()[0]->text(), "Main Memory");
            EXPECT_EQ(menu->actions()[1]->text(), "Storage Card");
            EXPECT_EQ(menu->actions()[1]->data().toInt(), 32872);
            // Choosing the card only fills in the path field. The question and the move come with
            // OK.
            menu->actions()[1]->trigger();
            menu->hide();
            EXPECT_EQ(folder->text(), QString::fromStdU16String(card));
            Ok(sheet);
        }));
        // Lets the group go before the list is loaded again and before this case's device is
        // removed.
        holder_.reset();

        EXPECT_EQ(questions_.asked,
                  c.asked ? QStringList{"Database: Database placement changed. Are you sure to "
                                        "move database to new location?"}
                          : QStringList());
        // Exactly one message per case, with the blocked file's name filled in. For messages
        // without %1 the replacement changes nothing.
        EXPECT_EQ(questions_.told,
                  QStringList{QString(c.told).replace("%1", QString::fromStdString(lastFile_))});
        settings::SettingsStore store;
        EXPECT_EQ(store.ReadString(u"DatabasePath"), c.moved ? card : std::u16string(kTestFolder));
        // All the files must be on the same side: on the card after a move, and back in the old
        // folder otherwise, including any that had already moved before the failure.
        for (const std::string& name : files) {
            EXPECT_TRUE(
                fs::is_regular_file(device.Host((c.moved ? cardHost : homeHost) + "/" + name)))
                << name;
        }
        // A completed move also removes the old folder, while after a refusal or a failure it is
        // still there.
        EXPECT_EQ(fs::exists(device.Host(homeHost)), !c.moved);
        // The list shows the groups where they are now.
        QTest::qWait(300);
        // Without the pause before it, this wait could succeed at once on the old list, before the
        // reloading has begun.
        ASSERT_TRUE(WaitForList());
        EXPECT_EQ(frame.groupList()->topLevelItemCount(), 2);
        // Closes the window while this case's device still exists, since the device goes at the
        // end of the loop's body.
        frame_.reset();
    }
}

// The path changes only from the group list; elsewhere the page says so and keeps the path,
// and stores its other values.
TEST_F(FrameSheetTest, ThePathChangesOnlyFromTheGroupList) {
    MainFrame& frame = Open();
    frame.SetMode(md::kOutbox);
    // OK is still accepted: the refused path does not hold back the rest of the page, so the
    // article limit of 50 is stored while the path stays as it was.
    EXPECT_TRUE(Settings([&](SettingsSheet& sheet) {
        Click(sheet.pageButton(SettingsPage::kMisc));
        Type(Find<QLineEdit>(sheet, "databaseFolder"), QStringLiteral("\\Elsewhere"));
        Type(Find<QLineEdit>(sheet, "articlesPerSession"), QStringLiteral("50"));
        Ok(sheet);
    }));
    // Outside the group list the move is ruled out before the user would be asked to confirm it,
    // so the warning is all that appears.
    EXPECT_TRUE(questions_.asked.isEmpty());
    EXPECT_EQ(questions_.told,
              QStringList{"Warning: You can change database path only from Group List mode. "
                          "Path changes can not be applied."});
    settings::SettingsStore store;
    EXPECT_EQ(store.ReadString(u"DatabasePath"), kTestFolder);
    EXPECT_EQ(store.ReadInt(u"ArticlesCountLimit"), 50);
    EXPECT_FALSE(fs::exists(device_.Host("Elsewhere")));
}

}  // namespace
}  // namespace ui::testing
