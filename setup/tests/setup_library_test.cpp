// ZarventoSetup.dll through its four entry points: the Init calls take the home-screen item
// away and tell the home screen, Install_Exit starts the installation folder's chooser with the
// device as an argument vector.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>

#include "platform/tests/temp_device.h"
#include "setup/core/setup_abi.h"
#include "today/core/today_items.h"

namespace setup {
namespace {

using platform::testing::ReadHostFile;
using platform::testing::WriteHostFile;

// The built library is loaded with dlopen and called through function pointers, while the test
// process uses its own linked functions to register the item and look at the outcome. The two
// sides meet only in the device folder, which the library finds through PELORIN_DEVICE, so the
// variable is set before the library is loaded. The pointers are valid until the destructor closes
// the library, and they stay null if loading fails, which is why the tests assert them before the
// first call.
class SetupLibraryTest : public ::testing::Test {
  protected:
    SetupLibraryTest() {
        setenv("PELORIN_DEVICE", device_.root().c_str(), 1);  // the library's own platform copy
        // RTLD_NOW makes an unresolved symbol fail here rather than at the first call, and
        // RTLD_LOCAL keeps the library's symbols from serving later loads.
        library_ = dlopen(PELORIN_BIN_DIR "/ZarventoSetup.dll", RTLD_NOW | RTLD_LOCAL);
        if (library_ != nullptr) {
            installInit = reinterpret_cast<InstallInitFunction>(dlsym(library_, kInstallInit));
            installExit = reinterpret_cast<InstallExitFunction>(dlsym(library_, kInstallExit));
            uninstallInit =
                reinterpret_cast<UninstallInitFunction>(dlsym(library_, kUninstallInit));
            uninstallExit =
                reinterpret_cast<UninstallExitFunction>(dlsym(library_, kUninstallExit));
        }
    }
    ~SetupLibraryTest() override {
        if (library_ != nullptr)
            dlclose(library_);
        unsetenv("PELORIN_DEVICE");
    }

    platform::testing::TempDevice device_;
    void* library_ = nullptr;
    InstallInitFunction installInit = nullptr;
    InstallExitFunction installExit = nullptr;
    UninstallInitFunction uninstallInit = nullptr;
    UninstallExitFunction uninstallExit = nullptr;
};

TEST_F(SetupLibraryTest, InitCallsTakeTheItemAwayAndTellTheHomeScreen) {
    ASSERT_NE(library_, nullptr) << dlerror();
    ASSERT_TRUE(installInit && installExit && uninstallInit && uninstallExit);
    EXPECT_EQ(dlsym(library_, "pelorin_hi_res_aware"), nullptr) << "only the four are exported";
    WriteHostFile(device_.Host("Windows/ZarventoToday.dll"), "elf");

    // Round 0 tries installInit and round 1 uninstallInit. The item is registered anew each time
    // because the previous round took it away.
    for (int call = 0; call < 2; ++call) {
        today::RegisterPelorinItem(u"\\Windows\\ZarventoToday.dll");
        // Read after the registration, so a change seen later comes from the library's call.
        uint32_t notice = today::SettingsChangedValue();
        EXPECT_EQ(call == 0 ? installInit(nullptr, 1, 0, u"\\Program Files\\Pelorin")
                            : uninstallInit(nullptr, u"\\Program Files\\Pelorin"),
                  kSetupContinue);
        EXPECT_TRUE(today::ListTodayItems().empty()) << call;
        EXPECT_NE(today::SettingsChangedValue(), notice) << call;
        // Nothing registered: nothing to tell.
        notice = today::SettingsChangedValue();
        EXPECT_EQ(call == 0 ? installInit(nullptr, 1, 0, u"\\Program Files\\Pelorin")
                            : uninstallInit(nullptr, u"\\Program Files\\Pelorin"),
                  kSetupContinue);
        EXPECT_EQ(today::SettingsChangedValue(), notice) << call;
    }
    EXPECT_EQ(uninstallExit(nullptr), kSetupContinue);
}

TEST_F(SetupLibraryTest, InstallExitStartsTheInstalledChooser) {
    ASSERT_NE(installExit, nullptr);
    const std::string chooser = device_.Host("Program Files/Pelorin/ZarventoPostSetup.exe");
    WriteHostFile(chooser,
                  "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" >> \"$(dirname \"$0\")/started.txt\"\n");
    chmod(chooser.c_str(), 0700);
    for (const char16_t* folder : {u"\\Program Files\\Pelorin", u"\\Program Files\\Pelorin\\"}) {
        EXPECT_EQ(installExit(nullptr, folder, 0, 0, 0, 0, 0), kSetupContinue);
        int status = 0;
        ASSERT_GT(wait(&status), 0) << "the chooser is the installer's child";
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    const std::string once = chooser + "\n--device\n" + device_.root() + "\n";
    EXPECT_EQ(ReadHostFile(device_.Host("Program Files/Pelorin/started.txt")), once + once);

    // A chooser that is missing or cannot be run is answered, not passed over.
    for (const char16_t* folder : {u"\\Program Files\\Elsewhere", u"\\Program Files\\Pelorin"}) {
        chmod(chooser.c_str(), 0600);
        EXPECT_EQ(installExit(nullptr, folder, 0, 0, 0, 0, 0), kSetupChooserNotStarted);
        int status = 0;
        EXPECT_LT(wait(&status), 0) << "no child was started";
    }
}

}  // namespace
}  // namespace setup
