// ZarventoSetup.dll: the setup library the installer calls around installing and uninstalling.
//
// Install_Init and Uninstall_Init take the home screen's item away (its registration), so that
// the home screen lets go of the item's library before its file is replaced or removed;
// Install_Exit starts the post-setup chooser of the installed package. The library carries its
// own copy of the platform code and finds the device through $PELORIN_DEVICE, which the
// installer sets.
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/device.h"
#include "setup/core/setup_abi.h"
#include "today/core/today_items.h"

extern char** environ;

namespace {

// How long the home screen is given to reload once told (it looks every second).
constexpr std::chrono::milliseconds kHomeScreenPause(300);

void RemoveTodayItem() {
    if (today::UnregisterPelorinItem()) {
        today::NotifySettingsChanged();
        std::this_thread::sleep_for(kHomeScreenPause);
    }
}

}  // namespace

#define SETUP_EXPORT extern "C" __attribute__((visibility("default")))

SETUP_EXPORT int32_t Install_Init(void* /*parent*/, int32_t /*firstCall*/,
                                  int32_t /*previouslyInstalled*/,
                                  const char16_t* /*installFolder*/) {
    RemoveTodayItem();
    return setup::kSetupContinue;
}

// Starts "ZarventoPostSetup.exe" of the installation folder with the device (an argument
// vector, no shell), as a child of the installer, which waits for it. A chooser that cannot be
// started is said on the standard error and answered kSetupChooserNotStarted, so that the
// installer does not report an installation whose choice was never offered as done.
SETUP_EXPORT int32_t Install_Exit(void* /*parent*/, const char16_t* installFolder,
                                  uint16_t /*failedFolders*/, uint16_t /*failedFiles*/,
                                  uint16_t /*failedRegistryKeys*/,
                                  uint16_t /*failedRegistryValues*/, uint16_t /*failedShortcuts*/) {
    if (installFolder == nullptr)
        return setup::kSetupContinue;
    std::u16string chooser = installFolder;
    if (chooser.empty() || chooser.back() != u'\\')
        chooser += u'\\';
    chooser += setup::kChooserFileName;
    std::string program = platform::HostPath(chooser);
    std::string option = "--device";
    std::string root = platform::DeviceRoot();
    std::vector<char*> argv = {program.data(), option.data(), root.data(), nullptr};
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (failed != 0) {
        std::fprintf(stderr, "ZarventoSetup: cannot start %s: %s\n", program.c_str(),
                     std::strerror(failed));
        return setup::kSetupChooserNotStarted;
    }
    return setup::kSetupContinue;
}

SETUP_EXPORT int32_t Uninstall_Init(void* /*parent*/, const char16_t* /*installFolder*/) {
    RemoveTodayItem();
    return setup::kSetupContinue;
}

SETUP_EXPORT int32_t Uninstall_Exit(void* /*parent*/) {
    return setup::kSetupContinue;
}
