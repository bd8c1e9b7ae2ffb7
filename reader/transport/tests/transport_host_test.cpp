/*
 * Checks how transport libraries are found in a folder, loaded, called and released, and how one
 * of them is selected. The folder tests copy the built fake libraries into a new temporary folder
 * under names of their choice and compare the resulting call log with the expected one. The
 * selection test needs no libraries: it fills the table by hand and steps through it.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "reader/transport/transport_library.h"
#include "reader/transport/transport_table.h"

namespace fs = std::filesystem;

namespace {

// A fresh program folder holding copies of the test transports, and a call log.
class TransportFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/pelorin-transport-XXXXXX";
        // A failed ASSERT in SetUp keeps the test body from running without a folder.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        log_ = folder_ + "/calls.log";
        setenv("PELORIN_FAKE_TRANSPORT_LOG", log_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("PELORIN_FAKE_TRANSPORT_LOG");
        fs::remove_all(folder_);
    }
    // The first name comes without the extension, the second is the complete file name, so one
    // library can appear under several names.
    void Install(const std::string& built, const std::string& as) {
        fs::copy_file(std::string(FAKE_TRANSPORT_DIR) + "/" + built + ".DLL", folder_ + "/" + as);
    }
    void WriteFile(const std::string& name, const std::string& content) {
        std::ofstream(folder_ + "/" + name) << content;
    }
    // Unlike a filter by call, this keeps the library name in each line, so a test can also check
    // which library was called.
    std::vector<std::string> Calls() {
        std::ifstream in(log_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    std::string folder_;
    std::string log_;
};

TEST_F(TransportFolder, DiscoveryLoadsEachTransportOnceAndLeavesBrokenFilesOut) {
    Install("TransportAlpha", "TransportAlpha.DLL");
    Install("TransportBeta", "transportbeta.dll");  // names match without regard to case
    Install("TransportBroken", "TransportBroken.DLL");
    Install("TransportAlpha", "Other.DLL");  // does not match the pattern
    WriteFile("TransportJunk.DLL", "not a library");
    // A folder whose name fits the pattern; it must not be taken for a library.
    fs::create_directory(folder_ + "/TransportFolder.DLL");

    transport::TransportTable table;
    table.Build(0, folder_);
    // Of the six entries in the folder, two are usable transports.
    ASSERT_EQ(table.count(), 2);
    EXPECT_EQ(table.at(0).title, u"Alpha");
    EXPECT_EQ(table.at(0).fileName, u"TransportAlpha.DLL");
    EXPECT_EQ(table.at(0).signature, 0);
    EXPECT_EQ(table.at(0).structured, 0);
    EXPECT_EQ(table.at(0).postingEnabled, 1);
    EXPECT_EQ(table.at(1).title, u"Beta");
    // The name keeps the spelling found in the folder.
    EXPECT_EQ(table.at(1).fileName, u"transportbeta.dll");
    EXPECT_EQ(table.at(1).signature, 51);
    EXPECT_EQ(table.at(1).structured, 1);
    EXPECT_EQ(table.at(1).postingEnabled, 0);

    // Each library gets Create 0, the four questions, and Drop; nothing else is called, and
    // the broken library (it lacks Property) is never called at all.
    const std::vector<std::string> expected = {
        "TransportAlpha Create 0",   "TransportAlpha GetTitle",   "TransportAlpha GetSignature",
        "TransportAlpha Structured", "TransportAlpha EnablePost", "TransportAlpha Drop",
        "TransportBeta Create 0",    "TransportBeta GetTitle",    "TransportBeta GetSignature",
        "TransportBeta Structured",  "TransportBeta EnablePost",  "TransportBeta Drop",
    };
    // Compares the whole log, so an extra call or a different order fails too: Alpha is dropped
    // before Beta is created.
    EXPECT_EQ(Calls(), expected);
}

TEST_F(TransportFolder, AtMostTenEntries) {
    // The numbers run from 100 to 111, all with three digits, so the order of the names is the
    // order of the numbers.
    for (int i = 0; i < 12; ++i)
        Install("TransportAlpha", "Transport" + std::to_string(100 + i) + ".DLL");
    transport::TransportTable table;
    table.Build(0, folder_);
    EXPECT_EQ(table.count(), transport::TransportTable::kMaxEntries);
    // With ten entries kept, 100 to 109, the last one at index 9 is 109; 110 and 111 are left out.
    EXPECT_EQ(table.at(9).fileName, u"Transport109.DLL");
}

TEST_F(TransportFolder, EmptyFolderGivesUnknown) {
    transport::TransportTable table;
    table.Build(0, folder_);
    EXPECT_EQ(table.count(), 0);
    // An empty table has an index of 0 but no entry behind it, so callers have to expect null
    // here.
    EXPECT_EQ(table.selected(), nullptr);
    EXPECT_EQ(table.SelectedTitle(), u"Unknown");
    // Stepping through an empty table must neither fail nor move the index.
    table.SelectNext();
    EXPECT_EQ(table.selectedIndex(), 0);
    transport::TransportTable missing;
    missing.Build(0, folder_ + "/no-such-folder");
    // A folder that does not exist counts as an empty one.
    EXPECT_EQ(missing.count(), 0);
}

TEST_F(TransportFolder, LibraryCallsCreateWithItsCodePageAndDropOnDestruction) {
    Install("TransportAlpha", "TransportAlpha.DLL");
    {
        // The inner block ends before the log is read, so the Drop made by the destructor is
        // already in it.
        transport::TransportLibrary library(u"TransportAlpha.DLL", 1251, folder_);
        ASSERT_TRUE(library.loaded());
        EXPECT_EQ(library.api().Connect(u"news.example"), 1);
        // The log shows the limit constant as -1. The miss returns a text and not null, and is
        // also reported by Incomplete.
        EXPECT_STREQ(library.api().LoadArticle("<missing@x>", transport::kNoSizeLimit, 0),
                     "[No article found]");
        EXPECT_EQ(library.api().Incomplete(), 1);
    }
    const std::vector<std::string> expected = {"TransportAlpha Create 1251",
                                               "TransportAlpha Connect news.example",
                                               "TransportAlpha LoadArticle <missing@x> -1 0",
                                               "TransportAlpha Incomplete", "TransportAlpha Drop"};
    EXPECT_EQ(Calls(), expected);

    // Names with a folder part never load from anywhere else.
    transport::TransportLibrary escape(u"../TransportAlpha.DLL", 0, folder_);
    EXPECT_FALSE(escape.loaded());
    transport::TransportLibrary broken(u"TransportMissing.DLL", 0, folder_);
    EXPECT_FALSE(broken.loaded());
    EXPECT_FALSE(broken.Error().empty());
}

TEST(TransportSelection, DefaultsAndSwitching) {
    using transport::TransportEntry;
    // Builds entries with the given signatures and the titles T0, T1 and so on by position. One
    // digit is added, so this suits lists of up to ten.
    auto entries = [](std::vector<int32_t> signatures) {
        std::vector<TransportEntry> list;
        for (int32_t s : signatures) {
            TransportEntry e;
            e.signature = s;
            e.title = u"T" + std::u16string(1, static_cast<char16_t>(u'0' + list.size()));
            list.push_back(e);
        }
        return list;
    };
    struct Case {
        std::vector<int32_t> signatures;
        // 0 stands for no stored choice, even though a transport may have the signature 0 itself.
        int32_t stored;
        int expected;
    } cases[] = {
        {{51, 0}, 0, 1},         // unset: smallest signature, NNTP
        {{51, 0}, 51, 0},        // the stored choice wins
        {{0, 51}, 99, 0},        // stored but absent: entry 0
        {{40000, 51, 7}, 0, 2},  // smallest below 32000
        {{40000, 32000}, 0, 0},  // none below 32000: entry 0
        {{9, 5, 5}, 0, 1},       // equal signatures: the first found
    };
    for (const Case& c : cases) {
        transport::TransportTable table;
        // Assign both fills the table and makes the first selection, so each case needs no further
        // step.
        table.Assign(entries(c.signatures), c.stored);
        EXPECT_EQ(table.selectedIndex(), c.expected);
    }

    transport::TransportTable table;
    table.Assign(entries({0, 51, 7}), 0);
    // Starts at index 0, the smallest signature, and going back wraps round to the last entry.
    table.SelectPrevious();
    EXPECT_EQ(table.selectedIndex(), 2);
    // Going forward from the last entry, 2, wraps round to 0.
    table.SelectNext();
    EXPECT_EQ(table.selectedIndex(), 0);
    EXPECT_TRUE(table.SelectSignature(7));
    EXPECT_EQ(table.selectedIndex(), 2);
    // A signature that is not in the table is refused, and the selection made before stays.
    EXPECT_FALSE(table.SelectSignature(99));
    EXPECT_EQ(table.selectedIndex(), 2);
    // Three entries have the indexes 0 to 2, so 3 is the first one refused.
    EXPECT_FALSE(table.SelectIndex(3));

    transport::TransportTable single;
    single.Assign(entries({51}), 0);
    // With one entry the next one is the same entry again.
    single.SelectNext();
    EXPECT_EQ(single.selectedIndex(), 0);
}

}  // namespace
