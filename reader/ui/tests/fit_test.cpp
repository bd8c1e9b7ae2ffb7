// Every screen of the reader, its menus, pop-ups, message boxes and dialogs, shown on an X
// server of exactly the screen size of the scale (240x320 at scale 1, 480x640 at scale 2):
// nothing reaches past the screen, no text is cut where its row has room, every control is
// large enough for a finger (fit_check.h says what is judged).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <functional>
#include <string>

#include "platform/tests/temp_device.h"
#include "reader/ui/article_viewer.h"
#include "reader/ui/assets/help_window.h"
#include "reader/ui/assets/tests/fit_check.h"
#include "reader/ui/caption_bar.h"
#include "reader/ui/composer_view.h"
#include "reader/ui/outgoing_view.h"
#include "reader/ui/questions.h"
#include "reader/ui/reader_view.h"
#include "reader/ui/rule_editor.h"
#include "reader/ui/search_dialog.h"
#include "reader/ui/settings_sheet.h"
#include "reader/ui/tests/frame_fixture.h"
#include "reader/ui/thread_tree_view.h"
#include "shared/groupdb/tests/group_fixture.h"
#include "shared/rules/rules.h"

namespace ui::testing {
namespace {

namespace cmd = shell::cmd;
namespace md = keymap::mode;
using groupdb::testing::MakeRecord;
using groupdb::testing::Utc;

constexpr int kSettleMs = 100;  // for layouts and pop-ups to take their places

class ReaderFitTest : public ::testing::Test {
  protected:
    ReaderFitTest() : fixture_(FAKE_TRANSPORT_DIR) {
        fixture_.scale = screen_.scale;
        settings::SettingsStore store;
        store.Write(settings::kLastUserName, u"Jane Roe");
        store.Write(settings::kLastUserEmail, u"jane.roe@example.org");
    }
    void TearDown() override {
        for (const QString& fault : faults_)
            ADD_FAILURE() << fault.toStdString();
    }

    // Groups as a new user has them: a thread with a long subject, a big group, a feed with a
    // long name.
    void MakeGroups() {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const auto at = [&](int minute) {
            return Utc(now.date().year(), now.date().month(), now.date().day(), 0, minute, 0);
        };
        {
            groupdb::GroupDatabase db;
            ASSERT_TRUE(db.Create(0, u"alt.t", u"server", 14, 0));
            const struct {
                const char* id;
                const char* parent;
                const char* subject;
            } articles[] = {
                {"<a@x>", "", "Meeting of the committee on Thursday"},
                {"<b@x>", "<a@x>", "Re: Meeting of the committee on Thursday"},
                {"<c@x>", "<b@x>", "Re: Re: Meeting of the committee on Thursday"},
                {"<d@x>", "", "Photos"},
            };
            int minute = 0;
            for (const auto& a : articles) {
                groupdb::ArticleRecord record = MakeRecord(
                    a.id, a.parent, at(++minute), "Jane Roe <jane.roe@example.org>", a.subject);
                const std::string text = "A line of the article's text.\n";
                int32_t n = -1;
                ASSERT_TRUE(db.AddArticle(&record, &text, nullptr, true, &n));
            }
            ASSERT_TRUE(db.SetCodePage(65001));
        }
        {
            groupdb::GroupDatabase db;
            ASSERT_TRUE(db.Create(0, u"comp.big", u"server", 14, 0));
            const std::string text = "text\n";
            for (int i = 0; i < kBigGroup; ++i) {
                groupdb::ArticleRecord record =
                    MakeRecord("<" + std::to_string(i) + "@big>", "", at(i % 60));
                int32_t n = -1;
                ASSERT_TRUE(db.AddArticle(&record, &text, nullptr, false, &n));
            }
        }
        {
            groupdb::GroupDatabase db;
            ASSERT_TRUE(db.Create(0, u"News of the municipal library", u"server", 14, 0));
        }
    }

    void Judge(QWidget* window, const QString& where) {
        QTest::qWait(kSettleMs);
        faults_ << WindowFaults(window, screen_.scale, where);
    }
    // Shows `menu` where its button or its pop-up would, then each of its submenus.
    void JudgeMenu(QMenu* menu, const QPoint& at, const QString& where) {
        menu->popup(at);
        QTest::qWait(kSettleMs);
        faults_ << MenuFaults(menu, screen_.scale, where);
        const QList<QAction*> actions = menu->actions();
        for (QAction* action : actions) {
            if (QMenu* sub = action->menu()) {
                const QRect item = menu->actionGeometry(action);
                JudgeMenu(sub, menu->mapToGlobal(item.topRight()),
                          where + QStringLiteral(" > ") + action->text());
            }
        }
        menu->hide();
        QTest::qWait(kSettleMs);  // the pointer's grab goes with it
    }
    void JudgeToolsMenu(MainFrame& frame, const QString& where) {
        frame.RefreshCommandBar();
        JudgeMenu(frame.toolsMenu(), frame.commandBar()->mapToGlobal(QPoint(0, 0)),
                  where + QStringLiteral(" Tools"));
    }
    // Runs `open`, which shows a modal dialog, a message box or a pop-up and waits for it;
    // judges what it showed and closes it.
    void JudgeModal(const std::function<void()>& open, const QString& where,
                    const std::function<void(QWidget*)>& more = {}) {
        bool seen = false;
        QTimer poll;
        poll.setInterval(kSettleMs);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* shown = QApplication::activePopupWidget();
            if (!shown)
                shown = QApplication::activeModalWidget();
            if (!shown || seen)
                return;
            seen = true;
            if (auto* menu = qobject_cast<QMenu*>(shown)) {
                faults_ << MenuFaults(menu, screen_.scale, where);
                menu->close();
            } else {
                faults_ << WindowFaults(shown, screen_.scale, where);
                if (more)
                    more(shown);
                if (auto* dialog = qobject_cast<QDialog*>(shown))
                    dialog->reject();
                else
                    shown->close();
            }
        });
        poll.start();
        open();
        if (!seen) {
            // A pop-up shown while the X server still ends the pointer grab of the menu before
            // closes at once: once more, when the grab is gone.
            QTest::qWait(3 * kSettleMs);
            open();
        }
        poll.stop();
        if (!seen)
            faults_ << where + QStringLiteral(": nothing was shown");
    }

    static constexpr int kBigGroup = 10000;  // five-digit counts

    FitScreen screen_ = FitScreenOfEnvironment();
    platform::testing::TempDevice device_;
    FrameFixture fixture_;
    QStringList faults_;
};

// The window on every screen, with the menus of each.
TEST_F(ReaderFitTest, ScreensAndMenus) {
    MakeGroups();
    MainFrame& frame = fixture_.Open(false);
    frame.move(0, 0);
    Judge(&frame, QStringLiteral("start page"));
    ASSERT_TRUE(WaitFor([&] {
        return frame.mode() == md::kGroupList && frame.groupList() && !frame.groupList()->loading();
    }));
    Judge(&frame, QStringLiteral("group list"));
    if (getenv("FITDEBUG")) {
        for (QWidget* w : frame.findChildren<QWidget*>()) {
            if (w->minimumSizeHint().height() > 100)
                fprintf(stderr, "%s %s min %dx%d hint %dx%d minsize %d\n",
                        w->metaObject()->className(), qPrintable(w->objectName()),
                        w->minimumSizeHint().width(), w->minimumSizeHint().height(),
                        w->sizeHint().width(), w->sizeHint().height(), w->minimumHeight());
        }
    }
    JudgeToolsMenu(frame, QStringLiteral("group list"));
    JudgeMenu(frame.transportMenu(), frame.commandBar()->mapToGlobal(QPoint(0, 0)),
              QStringLiteral("group list Transport"));
    JudgeMenu(frame.findChild<QMenu*>(QStringLiteral("groupPopup")),
              frame.groupList()->mapToGlobal(QPoint(10, 40)), QStringLiteral("group pop-up"));
    JudgeMenu(frame.findChild<QMenu*>(QStringLiteral("modePopup")),
              frame.captionBar()->mapToGlobal(QPoint(0, frame.captionBar()->height())),
              QStringLiteral("screens pop-up"));

    settings::SettingsStore store;
    store.Write(settings::kLastOpenedGroup, u"alt.t");
    for (const int32_t mode : {md::kSplit, md::kArticle, md::kThreadList}) {
        const QString where = QStringLiteral("reader %1").arg(mode);
        ASSERT_TRUE(frame.SetMode(mode));
        ASSERT_TRUE(WaitFor([&] { return frame.readerView()->tree()->listReady(); }));
        Judge(&frame, where);
        JudgeToolsMenu(frame, where);
    }
    JudgeMenu(frame.findChild<QMenu*>(QStringLiteral("articlePopup")),
              frame.readerView()->mapToGlobal(QPoint(10, 40)), QStringLiteral("article pop-up"));

    ASSERT_TRUE(frame.SetMode(md::kSplit));
    for (const int32_t command : {cmd::kNewArticle, cmd::kReplyToGroup}) {
        const QString where = QStringLiteral("composer %1").arg(command);
        ASSERT_TRUE(frame.Execute(command));
        ASSERT_NE(frame.composer(), nullptr);
        Judge(&frame, where);
        JudgeToolsMenu(frame, where);
        QPlainTextEdit* text = frame.composer()->textField();
        ASSERT_TRUE(WaitFor([&] { return text->isVisible(); }));
        frame.activateWindow();
        (void)QTest::qWaitForWindowActive(&frame);  // a Wayland compositor may not say so
        JudgeModal([&] { emit text->customContextMenuRequested(QPoint(10, 10)); },
                   where + QStringLiteral(" edit pop-up"));
        fixture_.questions.Answer(true);
        ASSERT_TRUE(frame.Execute(cmd::kDecline));
    }

    for (const int32_t mode : {md::kOutbox, md::kSent, md::kDrafts, md::kCarbons}) {
        const QString where = QStringLiteral("outgoing %1").arg(mode);
        ASSERT_TRUE(frame.SetMode(mode));
        Judge(&frame, where);
        JudgeToolsMenu(frame, where);
    }
}

// Message boxes and the small dialogs, as the window shows them.
TEST_F(ReaderFitTest, MessageBoxesAndDialogs) {
    MakeGroups();
    MainFrame& frame = fixture_.Open();
    frame.move(0, 0);
    MessageBoxQuestions boxes(&frame);
    const QString failed = QStringLiteral(
        "Synchronization failed: news.example-provider.org:563 did not answer "
        "(https://status.example-provider.org/outages/2027-01-04/news-frontend-east-1).");
    JudgeModal([&] { boxes.Inform(failed, QStringLiteral("Error"), MessageIcon::kStop); },
               QStringLiteral("message box"));
    JudgeModal(
        [&] {
            boxes.Ask(QStringLiteral("No more articles in group. Activate group list?"),
                      QStringLiteral("Next"), MessageIcon::kQuestion);
        },
        QStringLiteral("question"));
    JudgeModal(
        [&] {
            boxes.Choose(QStringLiteral("The article you are writing has not been posted or "
                                        "saved.\r\n\r\nPost it, save it to Drafts, or discard "
                                        "it?"),
                         QStringLiteral("Post"), MessageIcon::kQuestion,
                         {QStringLiteral("Post"), QStringLiteral("Save to Drafts"),
                          QStringLiteral("Discard"), QStringLiteral("Cancel")});
        },
        QStringLiteral("choice"));

    settings::SettingsStore store;
    store.Write(settings::kLastOpenedGroup, u"alt.t");
    ASSERT_TRUE(frame.SetMode(md::kSplit));
    ASSERT_TRUE(WaitFor([&] { return frame.readerView()->tree()->listReady(); }));
    // The help window, over the window and without one.
    for (QWidget* owner : {static_cast<QWidget*>(&frame), static_cast<QWidget*>(nullptr)}) {
        ShowHelp(owner, QStringLiteral("file:Pelorin3.htm"));
        QWidget* help = nullptr;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && qobject_cast<QDialog*>(window) != nullptr)
                help = window;
        }
        ASSERT_NE(help, nullptr);
        Judge(help, owner ? QStringLiteral("help") : QStringLiteral("help without a window"));
        delete help;
    }
    JudgeModal([&] { frame.Execute(cmd::kSetFilter); }, QStringLiteral("Filter dialog"));
    JudgeModal([&] { frame.Execute(cmd::kSaveToFile); }, QStringLiteral("Save to File"));
    JudgeModal([&] { frame.Execute(cmd::kSearch); }, QStringLiteral("Search"),
               [&](QWidget* shown) {
                   auto* dialog = qobject_cast<SearchDialog*>(shown);
                   ASSERT_NE(dialog, nullptr);
                   dialog->queryField()->setText(QStringLiteral("group:alt.t"));
                   dialog->RunSearch();
                   ASSERT_TRUE(WaitFor([&] { return !dialog->searching(); }));
                   EXPECT_GT(dialog->results()->count(), 0) << dialog->status().toStdString();
                   Judge(dialog, QStringLiteral("Search with its matches"));
               });
}

// Every page of the settings sheet.
TEST_F(ReaderFitTest, SettingsPages) {
    MainFrame& frame = fixture_.Open();
    frame.move(0, 0);
    JudgeModal(
        [&] { frame.OpenSettings(shell::SettingsPage::kUser); }, QStringLiteral("settings"),
        [&](QWidget* shown) {
            auto* sheet = qobject_cast<SettingsSheet*>(shown);
            ASSERT_NE(sheet, nullptr);
            for (const shell::SettingsPageInfo& info : shell::SettingsPages()) {
                sheet->ShowPage(info.page);
                QTest::qWait(kSettleMs);
                if (getenv("FITDEBUG"))
                    for (QWidget* w : sheet->findChildren<QWidget*>())
                        if (w->isVisible() &&
                            (w->minimumSizeHint().width() > 150 || qobject_cast<QScrollArea*>(w)))
                            fprintf(stderr, "%s %s %s min %d w %d\n", w->metaObject()->className(),
                                    qPrintable(w->objectName()),
                                    qPrintable(w->property("text").toString()),
                                    w->minimumSizeHint().width(), w->width());
                faults_ << WindowFaults(
                    sheet, screen_.scale,
                    QStringLiteral("settings ") +
                        QString::fromStdU16String(std::u16string(info.caption)));
            }
        });
}

// The rules page with rules of every kind (a long pattern, Cyrillic), and the rule editor over
// it.
TEST_F(ReaderFitTest, RulesPageAndRuleEditor) {
    std::u16string error;
    const std::u16string lines[] = {
        u"hide\tFrom\tcontains\tarticle\tnever\t*\tВася Пупкин <vasya@example.ru>",
        u"watch\tMessage-ID\tis\tthread\t2031-02-01\tcomp.lang.*\t<long.thread.start.id@news."
        u"example.org>",
        u"highlight\tSubject\tregex\tarticle\tnever\tcomp.*, "
        u"alt.*\t^(\\[ANN\\]|Announce(ment)?:)\\s+.*release",
        u"read\tSubject\tcontains\tarticle\t2026-01-01\t*\tOT:",
    };
    std::vector<rules::Rule> list;
    for (const std::u16string& line : lines) {
        rules::Rule rule;
        ASSERT_TRUE(rules::ParseRule(line, &rule, &error))
            << QString::fromStdU16String(error).toStdString();
        list.push_back(rule);
    }
    ASSERT_TRUE(rules::SaveRules(list, &error));
    MainFrame& frame = fixture_.Open();
    frame.move(0, 0);
    JudgeModal([&] { frame.OpenSettings(shell::SettingsPage::kRules); }, QStringLiteral("settings"),
               [&](QWidget* shown) {
                   auto* sheet = qobject_cast<SettingsSheet*>(shown);
                   ASSERT_NE(sheet, nullptr);
                   QTest::qWait(kSettleMs);
                   faults_ << WindowFaults(sheet, screen_.scale, QStringLiteral("rules page"));
                   auto* list = sheet->findChild<QListWidget*>(QStringLiteral("rulesList"));
                   ASSERT_NE(list, nullptr);
                   EXPECT_EQ(list->count(), 4);
                   list->setCurrentRow(2);
                   QTimer::singleShot(kSettleMs, [&] {
                       auto* editor = sheet->findChild<RuleEditor*>(QStringLiteral("ruleEditor"));
                       if (editor == nullptr) {
                           faults_ << QStringLiteral("no rule editor");
                           return;
                       }
                       faults_ << WindowFaults(editor, screen_.scale,
                                               QStringLiteral("rule editor"));
                       editor->reject();
                   });
                   sheet->findChild<QPushButton*>(QStringLiteral("ruleEdit"))->click();
               });
}

}  // namespace
}  // namespace ui::testing
