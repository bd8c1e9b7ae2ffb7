// A temporary device with the reader's package in place as the installer leaves it: the built
// Pelorin3.exe and both transports with their dialog modules in "\\Program Files\\Pelorin",
// ZarventoToday.dll in
// "\\Windows" with its registration, and the installation marker set. Test code only.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/tests/temp_device.h"
#include "setup/core/post_setup.h"
#include "today/core/today_items.h"

namespace setup::testing {

class InstalledDevice {
  public:
    InstalledDevice() {
        namespace fs = std::filesystem;
        setenv("PELORIN_DEVICE", device_.root().c_str(), 1);
        fs::create_directories(Program(""));
        fs::create_directories(device_.Host("Windows"));
        for (const char* file : {"Pelorin3.exe", "TransportUsenet.DLL", "TransportFeed.DLL",
                                 "UsenetDialogs.so", "FeedDialogs.so"})
            fs::copy_file(Built(file), Program(file));
        fs::copy_file(Built("ZarventoToday.dll"), TodayLibrary());
        today::RegisterPelorinItem(u"\\Windows\\ZarventoToday.dll");
        SetInstallMarker(true);
    }
    ~InstalledDevice() { unsetenv("PELORIN_DEVICE"); }
    InstalledDevice(const InstalledDevice&) = delete;
    InstalledDevice& operator=(const InstalledDevice&) = delete;

    static std::string Built(const std::string& name) {
        return std::string(PELORIN_BIN_DIR) + "/" + name;
    }
    std::string Program(const std::string& name) const {
        return device_.Host("Program Files/Pelorin/" + name);
    }
    std::string TodayLibrary() const { return device_.Host("Windows/ZarventoToday.dll"); }
    const platform::testing::TempDevice& device() const { return device_; }

    // The variant a file carries; -1 when it has none (or is missing).
    static int Variant(const std::string& path) {
        ScreenVariant variant;
        return ReadScreenVariant(path, &variant) ? static_cast<int>(variant) : -1;
    }

  private:
    platform::testing::TempDevice device_;
};

}  // namespace setup::testing
