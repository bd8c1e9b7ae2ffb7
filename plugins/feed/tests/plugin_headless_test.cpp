// Both transport plug-ins in a process without a QApplication, as the companion loads them on
// a machine without a display: their dialog entry points answer 0 and create nothing, and
// neither the plug-ins nor their dialogs bring the widgets into the process.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>

#include "platform/tests/temp_device.h"
#include "reader/transport/transport_library.h"
#include "shared/groupdb/group_database.h"
#include "shared/groupdb/group_list.h"

namespace {

constexpr char kWidgetsLibrary[] = "libQt6Widgets.so.6";

bool WidgetsLoaded() {
    void* widgets = dlopen(kWidgetsLibrary, RTLD_LAZY | RTLD_NOLOAD);
    if (widgets != nullptr)
        dlclose(widgets);
    return widgets != nullptr;
}

TEST(PluginsWithoutWidgets, SubscribeAndPropertyAnswerZeroAndCreateNothing) {
    platform::testing::TempDevice device;
    setenv("PELORIN_DEVICE", device.root().c_str(), 1);
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        unsetenv(name);
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    for (const char16_t* file : {u"TransportFeed.DLL", u"TransportUsenet.DLL"}) {
        transport::TransportLibrary library(file, 0, PELORIN_BIN_DIR);
        ASSERT_TRUE(library.loaded()) << library.Error();
        groupdb::GroupDatabase db;
        EXPECT_EQ(library.api().Subscribe(nullptr, &db), 0);
        EXPECT_EQ(library.api().Property(nullptr, &db), 0);
        EXPECT_FALSE(db.IsOpen());
    }
    EXPECT_TRUE(groupdb::ListGroups().empty());
    EXPECT_FALSE(WidgetsLoaded());
}

// The same with a widget-less Qt application running (a console program using Qt) that has the
// widgets library loaded: the dialog modules are loaded then, and they answer 0.
TEST(PluginsWithoutWidgets, ACoreApplicationIsNoWindowSystem) {
    platform::testing::TempDevice device;
    setenv("PELORIN_DEVICE", device.root().c_str(), 1);
    ASSERT_NE(dlopen(kWidgetsLibrary, RTLD_NOW | RTLD_GLOBAL), nullptr) << dlerror();
    int argc = 1;
    char name[] = "plugin_headless_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    for (const char16_t* file : {u"TransportFeed.DLL", u"TransportUsenet.DLL"}) {
        transport::TransportLibrary library(file, 0, PELORIN_BIN_DIR);
        ASSERT_TRUE(library.loaded()) << library.Error();
        groupdb::GroupDatabase db;
        EXPECT_EQ(library.api().Subscribe(nullptr, &db), 0);
        EXPECT_EQ(library.api().Property(nullptr, &db), 0);
    }
    EXPECT_TRUE(groupdb::ListGroups().empty());
}

}  // namespace
