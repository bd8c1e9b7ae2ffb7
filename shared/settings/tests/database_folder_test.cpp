#include "shared/settings/database_folder.h"
#include "shared/settings/busy_markers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/codepage.h"
#include "platform/tests/temp_device.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::ReadHostFile;
using platform::testing::TempDevice;
using platform::testing::WriteHostFile;

void MakeCard(const TempDevice& device, const std::string& name) {
    WriteHostFile(device.Host(name + "/.storage-card"), "");
}

TEST(DatabaseFolder, FoundOnceAndStored) {
    struct Case {
        const char* what;
        std::function<void(const TempDevice&)> setUp;
        std::u16string expected;
    };
    const Case cases[] = {
        {"nothing anywhere", [](const TempDevice&) {}, u"\\My Documents\\NewsGroups"},
        {"a card holding a.eco",
         [](const TempDevice& d) {
             MakeCard(d, "Storage Card");
             WriteHostFile(d.Host("Storage Card/NewsGroups/a.eco"), "");
         },
         u"\\Storage Card\\NewsGroups"},
        {"main memory wins over a card",
         [](const TempDevice& d) {
             MakeCard(d, "Storage Card");
             WriteHostFile(d.Host("Storage Card/NewsGroups/a.eco"), "");
             WriteHostFile(d.Host("My Documents/NewsGroups/b.ECO"), "");
         },
         u"\\My Documents\\NewsGroups"},
        {"the first card with a group file",
         [](const TempDevice& d) {
             MakeCard(d, "A Card");
             fs::create_directories(d.Host("A Card/NewsGroups/folder.eco"));
             WriteHostFile(d.Host("A Card/NewsGroups/a.eco.backup"), "");
             MakeCard(d, "B Card");
             WriteHostFile(d.Host("B Card/newsgroups/x.eco"), "");
             MakeCard(d, "C Card");
             WriteHostFile(d.Host("C Card/NewsGroups/y.eco"), "");
         },
         u"\\B Card\\NewsGroups"},
        {"a stored path is kept",
         [](const TempDevice& d) {
             settings::SettingsStore().WriteString(u"DatabasePath", u"\\Data");
             MakeCard(d, "Storage Card");
             WriteHostFile(d.Host("Storage Card/NewsGroups/a.eco"), "");
         },
         u"\\Data"},
        {"a trailing backslash is removed",
         [](const TempDevice&) {
             settings::SettingsStore().WriteString(u"DatabasePath",
                                                   u"\\Storage Card\\NewsGroups\\");
         },
         u"\\Storage Card\\NewsGroups"},
        {"only backslashes name no folder",
         [](const TempDevice&) { settings::SettingsStore().WriteString(u"DatabasePath", u"\\\\"); },
         u"\\My Documents\\NewsGroups"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDevice device;
        c.setUp(device);
        EXPECT_EQ(settings::DatabaseFolder(), c.expected);
        EXPECT_EQ(settings::SettingsStore().ReadString(u"DatabasePath"), c.expected);
    }
}

class MoveDatabaseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"a.eco", "a.ttl", "a.bdy", "outbox.nt", "hkeymap.bin"}) {
            WriteHostFile(device_.Host(std::string("My Documents/NewsGroups/") + name), name);
        }
        settings::SettingsStore().WriteString(u"DatabasePath", u"\\My Documents\\NewsGroups");
    }

    settings::MoveDatabaseResult Move(std::u16string_view folder, bool answer = true) {
        settings::MoveDatabaseHooks hooks;
        hooks.confirm = [this, answer]() {
            ++questions_;
            if (beforeMove_)
                beforeMove_();
            return answer;
        };
        hooks.waitCursor = [this](bool on) { cursor_ += on ? "on " : "off "; };
        settings::SettingsStore store;
        return settings::MoveDatabase(store, folder, hooks);
    }

    std::u16string StoredPath() { return settings::SettingsStore().ReadString(u"DatabasePath"); }

    TempDevice device_;
    int questions_ = 0;
    std::string cursor_;
    std::function<void()> beforeMove_;
};

TEST_F(MoveDatabaseTest, MovesEveryFileAndRemovesTheOldFolder) {
    const auto result = Move(u"\\Storage Card\\NewsGroups\\");
    EXPECT_EQ(result.outcome, settings::MoveOutcome::kMoved);
    EXPECT_EQ(StoredPath(), u"\\Storage Card\\NewsGroups");
    EXPECT_EQ(questions_, 1);
    EXPECT_EQ(cursor_, "on off ");
    EXPECT_FALSE(fs::exists(device_.Host("My Documents/NewsGroups")));
    for (const char* name : {"a.eco", "a.ttl", "a.bdy", "outbox.nt", "hkeymap.bin"}) {
        EXPECT_EQ(ReadHostFile(device_.Host(std::string("Storage Card/NewsGroups/") + name)), name);
    }
}

TEST_F(MoveDatabaseTest, UnchangedOrDeclinedChangesNothing) {
    EXPECT_EQ(Move(u"\\My Documents\\NewsGroups").outcome, settings::MoveOutcome::kUnchanged);
    EXPECT_EQ(questions_, 0);
    EXPECT_EQ(Move(u"\\Elsewhere", false).outcome, settings::MoveOutcome::kDeclined);
    EXPECT_EQ(questions_, 1);
    EXPECT_EQ(StoredPath(), u"\\My Documents\\NewsGroups");
    EXPECT_FALSE(fs::exists(device_.Host("Elsewhere")));
    EXPECT_TRUE(fs::exists(device_.Host("My Documents/NewsGroups/a.eco")));
}

// Moving onto another database whose files have the same names would replace or mix them.
TEST_F(MoveDatabaseTest, RefusesWhenTheNewFolderHoldsFilesOfTheSameName) {
    WriteHostFile(device_.Host("Other/A.ECO"), "another database");
    WriteHostFile(device_.Host("Other/b.eco"), "b");
    const auto result = Move(u"\\Other");
    EXPECT_EQ(result.outcome, settings::MoveOutcome::kRefused);
    EXPECT_EQ(result.conflicts, std::vector<std::u16string>{u"a.eco"});
    EXPECT_NE(result.error.find(u"a.eco"), std::u16string::npos);
    EXPECT_EQ(questions_, 0);
    EXPECT_EQ(StoredPath(), u"\\My Documents\\NewsGroups");
    EXPECT_EQ(ReadHostFile(device_.Host("Other/A.ECO")), "another database");
    EXPECT_FALSE(fs::exists(device_.Host("Other/a.ttl")));
    EXPECT_TRUE(fs::exists(device_.Host("My Documents/NewsGroups/a.ttl")));
}

TEST_F(MoveDatabaseTest, RefusesWhileAGroupOrTheOutboxIsBusy) {
    for (const char* busy : {"Locked-a", "OutboxBusy"}) {
        const std::u16string name = platform::Utf8ToUtf16(busy);
        ASSERT_TRUE(settings::AcquireMarker(name));
        EXPECT_EQ(Move(u"\\Elsewhere").outcome, settings::MoveOutcome::kRefused) << busy;
        settings::ReleaseMarker(name);
    }
    EXPECT_EQ(StoredPath(), u"\\My Documents\\NewsGroups");
    EXPECT_EQ(Move(u"\\").outcome, settings::MoveOutcome::kRefused);
    EXPECT_EQ(questions_, 0);
}

// A marker left by a program that ended without closing does not hold the database back.
TEST_F(MoveDatabaseTest, StaleMarkerDoesNotRefuse) {
    settings::SettingsStore().WriteInt(u"Locked-a", 1);
    EXPECT_EQ(Move(u"\\Elsewhere").outcome, settings::MoveOutcome::kMoved);
}

// The path switches only when every file moved: when one cannot move (here a file of its name
// appears in the new folder after the question), the files already moved go back, the folder
// made for the move goes again, and DatabasePath keeps the old folder.
TEST_F(MoveDatabaseTest, FileThatCannotMoveBringsTheOthersBack) {
    struct Case {
        const char* what;
        const char* blocker;  // made in the new folder after the question
        bool blockerIsFolder;
    };
    const Case cases[] = {
        {"a file of the same name", "New/a.bdy", false},
        {"a folder of the same name", "New/A.BDY", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        beforeMove_ = [this, &c]() {
            if (c.blockerIsFolder)
                fs::create_directories(device_.Host(c.blocker));
            else
                WriteHostFile(device_.Host(c.blocker), "appeared meanwhile");
        };
        const auto result = Move(u"\\New");
        EXPECT_EQ(result.outcome, settings::MoveOutcome::kPartlyMoved);
        EXPECT_EQ(result.leftBehind, std::vector<std::u16string>{u"a.bdy"});
        EXPECT_TRUE(result.notMovedBack.empty());
        EXPECT_TRUE(result.newFolder.empty());
        EXPECT_EQ(StoredPath(), u"\\My Documents\\NewsGroups");
        EXPECT_EQ(cursor_, "on off ");
        for (const char* name : {"a.eco", "a.ttl", "a.bdy", "outbox.nt", "hkeymap.bin"}) {
            EXPECT_EQ(ReadHostFile(device_.Host(std::string("My Documents/NewsGroups/") + name)),
                      name);
        }
        // Only the blocker is left in the new folder, which existed before the files moved.
        std::vector<std::string> inNew;
        for (const auto& entry : fs::directory_iterator(device_.Host("New")))
            inNew.push_back(entry.path().filename().string());
        EXPECT_EQ(inNew, std::vector<std::string>{fs::path(c.blocker).filename().string()});
        fs::remove_all(device_.Host("New"));
        cursor_.clear();
    }
}

// A file that moved but cannot go back is reported; the folder that holds it stays.
TEST_F(MoveDatabaseTest, AFileThatCannotGoBackIsReported) {
    // Two host files whose names differ only in letter case: the device sees one name, so the
    // second cannot follow the first into the new folder, and the first cannot go back.
    WriteHostFile(device_.Host("My Documents/NewsGroups/B.ECO"), "upper");
    WriteHostFile(device_.Host("My Documents/NewsGroups/b.eco"), "lower");
    const auto result = Move(u"\\Made\\Here");
    ASSERT_EQ(result.outcome, settings::MoveOutcome::kPartlyMoved);
    ASSERT_EQ(result.leftBehind.size(), 1u);
    ASSERT_EQ(result.notMovedBack.size(), 1u);
    EXPECT_EQ(platform::FoldCase(result.notMovedBack[0]), u"b.eco");
    EXPECT_EQ(platform::FoldCase(result.leftBehind[0]), u"b.eco");
    EXPECT_NE(result.notMovedBack[0], result.leftBehind[0]);
    EXPECT_TRUE(
        fs::exists(device_.Host("Made/Here/" + platform::Utf16ToUtf8(result.notMovedBack[0]))));
    EXPECT_EQ(StoredPath(), u"\\My Documents\\NewsGroups");
    for (const char* name : {"a.eco", "a.ttl", "a.bdy", "outbox.nt", "hkeymap.bin"}) {
        EXPECT_EQ(ReadHostFile(device_.Host(std::string("My Documents/NewsGroups/") + name)), name);
    }
}

TEST_F(MoveDatabaseTest, AnotherSpellingOfTheSameFolderOnlyChangesTheSetting) {
    const auto result = Move(u"\\my documents\\NEWSGROUPS");
    EXPECT_EQ(result.outcome, settings::MoveOutcome::kMoved);
    EXPECT_EQ(StoredPath(), u"\\my documents\\NEWSGROUPS");
    EXPECT_TRUE(fs::exists(device_.Host("My Documents/NewsGroups/a.eco")));
}

}  // namespace
