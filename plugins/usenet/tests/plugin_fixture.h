// TransportUsenet.DLL for tests, loaded through the reader's own loader. One device root serves
// the whole test program: the test code and the plug-in's own copy of the platform code both
// find it (and so the settings and the device key) through PELORIN_DEVICE.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/codepage.h"
#include "reader/transport/transport_library.h"
#include "shared/settings/settings_store.h"

namespace usenet::testing {

class DeviceEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "pelorin-usenet-XXXXXX").string();
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        root_ = pattern;
        setenv("PELORIN_DEVICE", root_.c_str(), 1);
        unsetenv("PELORIN_NO_NETWORK");
    }
    void TearDown() override {
        unsetenv("PELORIN_DEVICE");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

  private:
    std::string root_;
};

// Settings the plug-in reads when it is created; 0 leaves a value unset (its default).
struct PluginSettings {
    int fetchLimit = 0;
    int readBudget = 0;
    int defaultEncoding = 0;
    int articleDeadlineSeconds = 0;
    int articleMaxBytes = 0;
    int sendFlowed = 0;
    int alwaysCompress = 0;  // the scripted server is on loopback: not asked unless forced
};

inline void WriteSettings(const PluginSettings& values) {
    settings::SettingsStore store;
    store.Write(settings::kArticlesCountLimit, values.fetchLimit);
    store.Write(settings::kNntpReadTimeout, values.readBudget);
    store.Write(settings::kDefaultEncoding, values.defaultEncoding);
    store.Write(settings::kArticleDeadlineSeconds, values.articleDeadlineSeconds);
    store.Write(settings::kArticleMaxBytes, values.articleMaxBytes);
    store.Write(settings::kSendFlowed, values.sendFlowed);
    store.Write(settings::kNntpAlwaysCompress, values.alwaysCompress);
}

// Writes the settings, loads the plug-in and calls Create with `codePage`.
inline std::unique_ptr<transport::TransportLibrary> LoadPlugin(int32_t codePage,
                                                               const PluginSettings& values) {
    WriteSettings(values);
    auto library = std::make_unique<transport::TransportLibrary>(u"TransportUsenet.DLL", codePage,
                                                                 PELORIN_BIN_DIR);
    EXPECT_TRUE(library->loaded()) << library->Error();
    return library;
}

inline std::string Str(const char* text) {
    return text != nullptr ? text : "(null)";
}

inline std::string Narrow(const char16_t* text) {
    return text != nullptr ? platform::Utf16ToUtf8(text) : "(null)";
}

inline std::u16string Wide(const std::string& text) {
    return platform::Utf8ToUtf16(text);
}

}  // namespace usenet::testing
