// The home screen with the reader's item, and the item's options dialog, on an X server of
// exactly the screen size (reader/ui/assets/tests/fit_check.h): nothing past the screen, no text
// cut where there is room, every control large enough for a finger.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <string>

#include "platform/device.h"
#include "platform/tests/temp_device.h"
#include "reader/ui/assets/finger.h"
#include "reader/ui/assets/tests/fit_check.h"
#include "today/core/today_items.h"
#include "today/host/home_screen.h"
#include "today/today_abi.h"

namespace today {
namespace {

namespace fs = std::filesystem;

const std::string kItemLibrary = std::string(PELORIN_BIN_DIR) + "/ZarventoToday.dll";

TEST(HomeScreenFit, TheScreenAndTheItemsOptions) {
    platform::testing::TempDevice device;
    const std::string root = platform::DeviceRoot();
    setenv("PELORIN_DEVICE", root.c_str(), 1);  // for the item's own copy of the platform
    fs::create_directories(root + "/Windows");
    fs::copy_file(kItemLibrary, root + "/Windows/ZarventoToday.dll",
                  fs::copy_options::overwrite_existing);
    RegisterPelorinItem(u"\\Windows\\ZarventoToday.dll");
    const ui::testing::FitScreen screen = ui::testing::FitScreenOfEnvironment();
    ui::ApplyScaleToApplication(screen.scale);  // as the program does
    QStringList faults;
    {
        HomeScreen home(screen.scale);
        home.setGeometry(0, 0, 240 * screen.scale, 320 * screen.scale);
        home.show();
        ASSERT_EQ(home.items().size(), 1u);
        QTest::qWait(200);
        faults << ui::testing::WindowFaults(&home, screen.scale, QStringLiteral("home screen"));
    }

    void* library = dlopen(kItemLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr);
    auto options = reinterpret_cast<TodayItemOptionsFunction>(dlsym(library, kOptionsEntryPoint));
    ASSERT_NE(options, nullptr);
    QWidget frame;
    frame.setProperty("pelorinScale", screen.scale);
    frame.setGeometry(0, 0, 240 * screen.scale, 320 * screen.scale);
    frame.show();
    QTimer::singleShot(200, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        faults << ui::testing::WindowFaults(dialog, screen.scale, QStringLiteral("options"));
        dialog->close();
    });
    options(&frame);
    dlclose(library);
    unsetenv("PELORIN_DEVICE");
    for (const QString& fault : faults)
        ADD_FAILURE() << fault.toStdString();
}

}  // namespace
}  // namespace today
