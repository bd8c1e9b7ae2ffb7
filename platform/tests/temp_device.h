// A fresh, empty device root for one test, removed afterwards. Usable from any module's tests:
//
//     platform::testing::TempDevice device;   // SetDeviceRoot() points at it meanwhile
//     WriteHostFile(device.Host("My Documents/NewsGroups/a.eco"), "");
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/device.h"

namespace platform::testing {

class TempDevice {
  public:
    TempDevice() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pelorin-dev-XXXXXX");
        root_ = mkdtemp(&pattern[0]) != nullptr ? pattern : std::string();
        SetDeviceRoot(root_);
    }
    ~TempDevice() {
        SetDeviceRoot(std::string());
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    TempDevice(const TempDevice&) = delete;
    TempDevice& operator=(const TempDevice&) = delete;

    const std::string& root() const { return root_; }
    // Host path below the root, with "/" separators.
    std::string Host(const std::string& relative) const { return root_ + "/" + relative; }

  private:
    std::string root_;
};

// Writes a host file, creating its folders.
inline void WriteHostFile(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string ReadHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace platform::testing
