/*
 * Tests what becomes of a file named on the command line. Its extension decides the kind; a group
 * file inside the device root is turned into settings that name its folder and group, one outside
 * leaves the settings alone and returns an error, and a saved page is unpacked into a separate
 * HTML file. Tests that handle real files create a TempDevice first, because paths and settings
 * are resolved against it.
 */
#include "reader/shell/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/tests/temp_device.h"
#include "shared/settings/settings_store.h"

namespace shell {
namespace {

namespace fs = std::filesystem;
using platform::testing::WriteHostFile;

// Opens a new store at each call, so the value is read after the handler has done its work and not
// from an object made before.
std::u16string Setting(const settings::StringSetting& setting) {
    settings::SettingsStore store;
    return store.ReadString(setting.name);
}

TEST(CommandLineFiles, KindsByExtension) {
    // None of these files exists, so the kind comes from the path's text alone. "/x/eco" shows
    // that the dot is required: a file merely named "eco" is no group.
    const struct {
        const char* path;
        CommandLineFileKind kind;
    } cases[] = {
        {"/x/comp.lang.eco", CommandLineFileKind::kGroup},
        {"/x/COMP.LANG.ECO", CommandLineFileKind::kGroup},
        {"/x/a.Bdy", CommandLineFileKind::kGroup},
        {"/x/page.MHT", CommandLineFileKind::kPage},
        {"/x/readme.txt", CommandLineFileKind::kOther},
        {"/x/eco", CommandLineFileKind::kOther},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KindOfCommandLineFile(c.path), c.kind) << c.path;
}

TEST(CommandLineFiles, AGroupFileInsideTheDeviceOpensThatGroup) {
    platform::testing::TempDevice device;
    // The file is empty, so folder and group can come only from its path. The host path becomes a
    // device path with backslashes, and only the last extension is cut: "comp.lang.ECO" gives
    // "comp.lang".
    WriteHostFile(device.Host("Card/NewsGroups/comp.lang.ECO"), "");
    const CommandLineFile opened =
        HandleCommandLineFile(device.Host("Card/NewsGroups/comp.lang.ECO"));
    EXPECT_EQ(opened.kind, CommandLineFileKind::kGroup);
    EXPECT_TRUE(opened.error.empty());
    EXPECT_EQ(Setting(settings::kDatabasePath), u"\\Card\\NewsGroups\\");
    EXPECT_EQ(Setting(settings::kLastOpenedGroup), u"comp.lang");
    settings::SettingsStore store;
    // 151 is mode::kThreadList, so the reader will start with the thread list of that group.
    EXPECT_EQ(store.ReadInt(settings::kLastReaderViewMode.name), 151);
}

TEST(CommandLineFiles, AGroupFileOutsideTheDeviceChangesNothing) {
    platform::testing::TempDevice device;
    platform::testing::TempDevice elsewhere;  // the device root now; `device` is outside it
    {
        // The inner scope ends this store before the handler runs. The value written gives the
        // checks below something to find unchanged.
        settings::SettingsStore store;
        store.Write(settings::kDatabasePath, u"\\My Documents\\NewsGroups");
    }
    WriteHostFile(device.Host("g.eco"), "");
    // Also through a link inside the root that points outside.
    fs::create_symlink(device.root(), elsewhere.Host("link"));
    // The second path begins with the device root as text, so it is recognised as outside only
    // when the link is resolved.
    for (const std::string& path : {device.Host("g.eco"), elsewhere.Host("link/g.eco")}) {
        const CommandLineFile opened = HandleCommandLineFile(path);
        EXPECT_EQ(opened.kind, CommandLineFileKind::kGroup);
        EXPECT_NE(opened.error.find(u"Only groups inside"), std::u16string::npos) << path;
        EXPECT_EQ(Setting(settings::kDatabasePath), u"\\My Documents\\NewsGroups");
        EXPECT_TRUE(Setting(settings::kLastOpenedGroup).empty());
    }
}

TEST(CommandLineFiles, ASavedPageIsWrittenApartAndAnUnreadableOneChangesNothing) {
    platform::testing::TempDevice device;
    // What a running reader shows stays where it is.
    WriteHostFile(device.Host("Temp/ZarventoPelorin/index.htm"), "the reader's page");
    WriteHostFile(device.Host("page.mht"),
                  "MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
                  "<html><body><p>Saved page</p></body></html>\r\n");
    const CommandLineFile page = HandleCommandLineFile(device.Host("page.mht"));
    ASSERT_TRUE(page.error.empty()) << std::string(page.error.begin(), page.error.end());
    // Only the start of the file name is checked; what follows "index-" is left open.
    EXPECT_NE(page.pageHostPath.find("/Temp/ZarventoPelorin/opened/index-"), std::string::npos);
    std::ifstream in(page.pageHostPath);
    const std::string shown((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(shown.find("Saved page"), std::string::npos);
    EXPECT_TRUE(fs::exists(device.Host("Temp/ZarventoPelorin/index.htm")));

    const CommandLineFile missing = HandleCommandLineFile(device.Host("missing.mht"));
    // A missing file still counts as a page, because the kind follows from the extension; the
    // error alone tells that it could not be read.
    EXPECT_EQ(missing.kind, CommandLineFileKind::kPage);
    EXPECT_FALSE(missing.error.empty());
    // The failed call must not clear away the page opened before it, which may still be on show.
    EXPECT_TRUE(fs::exists(page.pageHostPath));
    EXPECT_TRUE(fs::exists(device.Host("Temp/ZarventoPelorin/index.htm")));
}

}  // namespace
}  // namespace shell
