// The chooser's two dialogs as the program shows them on a small screen, on an X server of
// exactly the screen size (reader/ui/assets/tests/fit_check.h): nothing past the screen, no text
// cut where there is room, every control large enough for a finger.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "reader/ui/assets/tests/fit_check.h"
#include "setup/chooser/chooser.h"
#include "setup/tests/installed_device.h"

namespace setup {
namespace {

TEST(ChooserFit, BothDialogs) {
    testing::InstalledDevice device;
    const ui::testing::FitScreen screen = ui::testing::FitScreenOfEnvironment();
    QStringList faults;
    QStringList shown;
    ChooserSetup chooser;
    chooser.screen = QGuiApplication::primaryScreen()->size();
    chooser.tell = [](const QString&, const QString&) {};
    chooser.showing = [&](QDialog* dialog) {
        // As the program does on a small screen.
        dialog->setWindowState(Qt::WindowMaximized);
        QTimer::singleShot(200, dialog, [&, dialog] {
            shown << dialog->objectName();
            faults << ui::testing::WindowFaults(dialog, screen.scale,
                                                QStringLiteral("dialog ") + dialog->objectName());
            // On from the variant to the components; the components are left unchosen.
            auto* next = dialog->findChild<QAbstractButton*>(QStringLiteral("1004"));
            if (next)
                next->click();
            else
                dialog->reject();
        });
    };
    RunChooser(chooser);
    EXPECT_EQ(shown, QStringList({"102", "103"}));
    for (const QString& fault : faults)
        ADD_FAILURE() << fault.toStdString();
}

}  // namespace
}  // namespace setup
