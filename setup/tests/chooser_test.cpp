// The chooser's dialogs on Qt's offscreen platform. CTest runs this program once per screen
// (240x320, 320x240, 480x640, see CMakeLists.txt): the variant detected from the screen is
// preselected and the dialogs fit it; the choices made in the dialogs reach the installed
// programs, remove exactly the unchecked components, and what cannot be done is said.
#include "setup/chooser/chooser.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "setup/tests/installed_device.h"

namespace setup {
namespace {

namespace fs = std::filesystem;
using testing::InstalledDevice;

// The size comes from the offscreen platform's configuration, so each test adapts to the screen of
// its run. A QGuiApplication has to exist before the call.
QSize Screen() {
    return QGuiApplication::primaryScreen()->size();
}

// The variant each screen of the test runs must give.
ScreenVariant Expected() {
    const std::map<std::pair<int, int>, ScreenVariant> screens = {
        {{240, 320}, ScreenVariant::kQvga},
        {{320, 240}, ScreenVariant::kQvga},
        {{480, 640}, ScreenVariant::kVga},
    };
    // 320x240 and 240x320 are separate keys, so the lookup is by exact width and height, not by
    // the shorter side. An unlisted size falls back to kVga; the first test asserts that the size
    // is one of the three.
    const auto found = screens.find({Screen().width(), Screen().height()});
    return found != screens.end() ? found->second : ScreenVariant::kVga;
}

// Looks a control up by its object name, which is the dialog's control number as text. The result
// is null when no child of type T has that name, and callers that dereference it directly rely on
// the control being there.
template <typename T>
T* Control(QDialog* dialog, const char* number) {
    return dialog->findChild<T*>(QString::fromLatin1(number));
}

void Tap(QAbstractButton* button) {
    // A fatal assertion leaves Tap alone, not the test that called it. The dialog then stays open
    // until the timer in Choose rejects it.
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton, {},
                      QPoint(button->width() / 2, button->height() / 2));
}

// Runs the chooser; `act` handles each dialog once it is up (by its number, "102" or "103").
struct Outcome {
    // Differs from the 0 and 1 that the tests compare with, so a status never assigned cannot pass
    // for either.
    int status = -1;
    // Object names in the order of showing, so a test can check both which dialogs came and their
    // sequence.
    std::vector<std::string> dialogs;
    std::vector<QString> told;
};
// Blocks until RunChooser returns. The callbacks hold references to `outcome` and `act`, which is
// sound because both outlive that call.
Outcome Choose(const std::function<void(QDialog*)>& act) {
    Outcome outcome;
    ChooserSetup chooser;
    chooser.screen = Screen();
    // Collects the messages in place of showing them, so that no message box waits for a click;
    // the first argument is dropped.
    chooser.tell = [&outcome](const QString&, const QString& text) {
        outcome.told.push_back(text);
    };
    chooser.showing = [&](QDialog* dialog) {
        outcome.dialogs.push_back(dialog->objectName().toStdString());
        // As the program does on a small screen.
        dialog->setWindowState(Qt::WindowMaximized);
        // The zero timer fires when the event loop next runs, after this callback has returned, so
        // `act` works on a dialog that is already up. With the dialog as context, the call is
        // dropped if the dialog is destroyed first.
        QTimer::singleShot(0, dialog, [dialog, &act] {
            act(dialog);
            if (dialog->isVisible())
                dialog->reject();  // the test did not finish it: do not hang
        });
    };
    outcome.status = RunChooser(chooser);
    return outcome;
}

TEST(Chooser, TheDetectedVariantIsPreselectedAndTheDialogsFitTheScreen) {
    ASSERT_TRUE(Screen() == QSize(240, 320) || Screen() == QSize(320, 240) ||
                Screen() == QSize(480, 640))
        << "run with QT_QPA_PLATFORM=offscreen:configfile=<one of the test's screens>";
    InstalledDevice device;
    const bool vga = Expected() == ScreenVariant::kVga;
    const Outcome outcome = Choose([&](QDialog* dialog) {
        // The minimum size hint is compared, not the actual size: a maximized dialog takes the
        // screen's size even if its contents need more room.
        EXPECT_LE(dialog->minimumSizeHint().width(), Screen().width())
            << dialog->objectName().toStdString();
        EXPECT_LE(dialog->minimumSizeHint().height(), Screen().height())
            << dialog->objectName().toStdString();
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("ZarventoPosrtSetup"));
        if (dialog->objectName() == QLatin1String("102")) {
            EXPECT_EQ(Control<QRadioButton>(dialog, "1002")->isChecked(), !vga);
            EXPECT_EQ(Control<QRadioButton>(dialog, "1003")->isChecked(), vga);
            const QString text = Control<QLabel>(dialog, "1000")->text();
            EXPECT_TRUE(text.contains(vga ? QLatin1String("is VGA (480x640)")
                                          : QLatin1String("is QVGA (240x320)")))
                << text.toStdString();
            EXPECT_EQ(Control<QLabel>(dialog, "1001")->pixmap().width(), vga ? 96 : 48);
            // The button reads "Continue >" because the component dialog follows; when the variant
            // is the sole question it reads "Ok".
            EXPECT_EQ(Control<QPushButton>(dialog, "1004")->text(), QStringLiteral("Continue >"));
            // No radio button is touched, so the variant checked in the files below is the
            // preselected one.
            Tap(Control<QPushButton>(dialog, "1004"));
        } else {
            for (const char* box : {"1005", "1006", "1007"})
                EXPECT_TRUE(Control<QCheckBox>(dialog, box)->isChecked()) << box;
            Tap(Control<QPushButton>(dialog, "1"));
        }
    });
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.dialogs, (std::vector<std::string>{"102", "103"}));
    EXPECT_TRUE(outcome.told.empty());
    // The variant is read back from the installed files: 1 stands for VGA and 0 for QVGA, so a
    // 320x240 run expects 0 in all three.
    for (const char* file : {"Pelorin3.exe", "TransportUsenet.DLL", "TransportFeed.DLL"})
        EXPECT_EQ(InstalledDevice::Variant(device.Program(file)), vga ? 1 : 0) << file;
    // A finished run clears the marker, and with it cleared the next run leaves out dialog "103".
    EXPECT_FALSE(InstallMarkerSet());
}

TEST(Chooser, TheChoicesReachTheFiles) {
    InstalledDevice device;
    // The other variant than the screen's, and the feed transport left out.
    const bool vga = Expected() != ScreenVariant::kVga;
    // On 240x320 `vga` is true here, so "1003" is tapped and the files must read 1; on 480x640
    // "1002" is tapped and they must read 0. A chooser that ignored the tap would fail either way.
    Outcome outcome = Choose([&](QDialog* dialog) {
        if (dialog->objectName() == QLatin1String("102")) {
            Tap(Control<QRadioButton>(dialog, vga ? "1003" : "1002"));
            Tap(Control<QPushButton>(dialog, "1004"));
        } else {
            Tap(Control<QCheckBox>(dialog, "1006"));
            Tap(Control<QPushButton>(dialog, "1"));
        }
    });
    EXPECT_EQ(outcome.status, 0);
    EXPECT_FALSE(fs::exists(device.Program("TransportFeed.DLL")));
    EXPECT_FALSE(fs::exists(device.Program("FeedDialogs.so")));  // it goes with its transport
    EXPECT_TRUE(fs::exists(device.Program("UsenetDialogs.so")));
    EXPECT_TRUE(fs::exists(device.TodayLibrary()));
    EXPECT_EQ(today::ListTodayItems().size(), 1u);
    for (const char* file : {"Pelorin3.exe", "TransportUsenet.DLL"})
        EXPECT_EQ(InstalledDevice::Variant(device.Program(file)), vga ? 1 : 0) << file;

    // The next run asks only for the variant, with "Ok".
    outcome = Choose([&](QDialog* dialog) {
        EXPECT_EQ(Control<QPushButton>(dialog, "1004")->text(), QStringLiteral("Ok"));
        // Switches back to the screen's own variant, which shows that a file already changed once
        // can be changed again. There is no branch for "103", since that dialog must not appear.
        Tap(Control<QRadioButton>(dialog, vga ? "1002" : "1003"));
        Tap(Control<QPushButton>(dialog, "1004"));
    });
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.dialogs, std::vector<std::string>{"102"});
    EXPECT_EQ(InstalledDevice::Variant(device.Program("Pelorin3.exe")), vga ? 0 : 1);
    EXPECT_TRUE(outcome.told.empty()) << "the removed transport is no failure";
}

TEST(Chooser, BothTransportsUncheckedAreKeptAndTheItemGoes) {
    InstalledDevice device;
    const Outcome outcome = Choose([&](QDialog* dialog) {
        if (dialog->objectName() == QLatin1String("102")) {
            Tap(Control<QPushButton>(dialog, "1004"));
        } else {
            // All three boxes start checked, so one tap on each clears them all.
            for (const char* box : {"1005", "1006", "1007"})
                Tap(Control<QCheckBox>(dialog, box));
            Tap(Control<QPushButton>(dialog, "1"));
        }
    });
    // Keeping both transports is reported to the user but does not count as a failure, so the
    // status stays 0.
    EXPECT_EQ(outcome.status, 0);
    ASSERT_EQ(outcome.told.size(), 1u);
    EXPECT_TRUE(
        outcome.told[0].contains(QLatin1String("both the NNTP and the RSS transport were kept")))
        << outcome.told[0].toStdString();
    EXPECT_TRUE(fs::exists(device.Program("TransportUsenet.DLL")));
    EXPECT_TRUE(fs::exists(device.Program("TransportFeed.DLL")));
    // The item's removal is independent of the transports: its library and its registration go
    // although both transports stay.
    EXPECT_FALSE(fs::exists(device.TodayLibrary()));
    EXPECT_TRUE(today::ListTodayItems().empty());
    EXPECT_FALSE(InstallMarkerSet());
}

TEST(Chooser, AFileThatKeepsItsOldVariantIsNamed) {
    InstalledDevice device;
    // Content that is no program has no variant to switch, which makes this one file fail while
    // the other two can still be changed.
    platform::testing::WriteHostFile(device.Program("TransportUsenet.DLL"), "not a program");
    // With the marker cleared the chooser asks for the variant alone, so the callback needs to
    // handle just dialog "102".
    SetInstallMarker(false);
    const Outcome outcome = Choose([&](QDialog* dialog) {
        // Freshly installed files hold variant 0, so choosing VGA on every screen makes a changed
        // file distinguishable from an untouched one.
        Tap(Control<QRadioButton>(dialog, "1003"));
        Tap(Control<QPushButton>(dialog, "1004"));
    });
    EXPECT_EQ(outcome.status, 1);
    ASSERT_EQ(outcome.told.size(), 1u);
    EXPECT_TRUE(
        outcome.told[0].contains(QLatin1String("TransportUsenet.DLL keeps its old screen variant")))
        << outcome.told[0].toStdString();
    EXPECT_FALSE(outcome.told[0].contains(QLatin1String("Pelorin3.exe")));
    // One failing file does not stop the work: the reader and the other transport still get the
    // new variant.
    EXPECT_EQ(InstalledDevice::Variant(device.Program("Pelorin3.exe")), 1);
    EXPECT_EQ(InstalledDevice::Variant(device.Program("TransportFeed.DLL")), 1);
}

TEST(Chooser, ClosingTheFirstDialogChangesNothing) {
    InstalledDevice device;
    // The empty callback leaves the dialog open, and the reject() in Choose then closes it as a
    // user would.
    const Outcome outcome = Choose([](QDialog*) {});  // closed without a choice
    EXPECT_EQ(outcome.status, kChooserClosed);
    // The marker survives a cancelled run, so the component question is not lost.
    EXPECT_TRUE(InstallMarkerSet());
    for (const char* file : {"Pelorin3.exe", "TransportUsenet.DLL", "TransportFeed.DLL"})
        EXPECT_EQ(InstalledDevice::Variant(device.Program(file)), 0) << file;
    EXPECT_EQ(today::ListTodayItems().size(), 1u);
}

TEST(Chooser, AnswersInsteadOfDialogs) {
    // Each failing row has one bad half: "VGA" fails on its case, and "today,smtp" on a component
    // that is not known.
    const struct {
        const char* variant;
        const char* keep;
        bool ok;
    } words[] = {{"qvga", "today,nntp,rss", true},
                 {"vga", "none", true},
                 {"vga", "nntp", true},
                 {"VGA", "nntp", false},
                 {"vga", "today,smtp", false}};
    for (const auto& w : words) {
        ScreenVariant variant;
        ComponentChoice choice;
        // ParseKeep runs only if ParseVariant succeeded, so for "VGA" the keep list is not looked
        // at.
        EXPECT_EQ(ParseVariant(w.variant, &variant) && ParseKeep(w.keep, &choice), w.ok)
            << w.variant << " " << w.keep;
    }
    ComponentChoice choice;
    // The list's order does not matter, and a component that is not named is not kept.
    ASSERT_TRUE(ParseKeep("rss,today", &choice));
    EXPECT_TRUE(choice.todayItem && !choice.nntp && choice.rss);

    InstalledDevice device;
    ChooserSetup chooser;
    chooser.screen = Screen();
    chooser.answers.variant = ScreenVariant::kVga;
    // The values stand for the item, NNTP and RSS in that order, so this choice drops just the
    // feed transport.
    chooser.answers.keep = ComponentChoice{true, true, false};
    bool asked = false;
    // Should a dialog appear after all, it is noted and rejected, so the test fails on `asked` and
    // does not wait for input.
    chooser.showing = [&asked](QDialog* dialog) {
        asked = true;
        QTimer::singleShot(0, dialog, &QDialog::reject);
    };
    EXPECT_EQ(RunChooser(chooser), 0);
    EXPECT_FALSE(asked);
    EXPECT_FALSE(fs::exists(device.Program("TransportFeed.DLL")));
    EXPECT_EQ(InstalledDevice::Variant(device.Program("Pelorin3.exe")), 1);
}

}  // namespace
}  // namespace setup
