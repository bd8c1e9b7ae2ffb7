/*
 * Runs the device file functions against a temporary root. Backslash paths are mapped to host
 * paths that dots cannot lead out of the root, and lookups, listings, moves and copies go through
 * that mapping and ignore letter case. The tests prepare files with host calls, act through the
 * platform functions and look at the host again, so that a mapping error cannot hide behind
 * itself. The temporary device has to exist before the first platform call, since paths are
 * resolved against its root.
 */
#include "platform/device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/codepage.h"
#include "platform/tests/temp_device.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::ReadHostFile;
using platform::testing::TempDevice;
using platform::testing::WriteHostFile;

// Keeps the order of the listing, so that comparing the names checks the sorting too.
std::vector<std::u16string> Names(const std::vector<platform::FoundFile>& files) {
    std::vector<std::u16string> names;
    for (const auto& f : files)
        names.push_back(f.name);
    return names;
}

// A folder on another file system than the temporary folder, for storage-card and
// cross-device cases; empty when the machine has none.
class OtherFileSystem {
  public:
    // Leaves dir_ empty unless /dev/shm exists and has another device number than the temporary
    // folder. A rename between two file systems fails, which is the condition the move test needs.
    OtherFileSystem() {
        struct stat tmp;
        struct stat shm;
        if (stat(fs::temp_directory_path().c_str(), &tmp) != 0 || stat("/dev/shm", &shm) != 0 ||
            tmp.st_dev == shm.st_dev) {
            return;
        }
        // mkdtemp writes the final name over the six X, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/dev/shm/pelorin-card-XXXXXX";
        if (mkdtemp(pattern) != nullptr)
            dir_ = pattern;
    }
    ~OtherFileSystem() {
        // The overload with an error code keeps a file system error from throwing out of the
        // destructor.
        std::error_code ec;
        if (!dir_.empty())
            fs::remove_all(dir_, ec);
    }
    const std::string& dir() const { return dir_; }

  private:
    std::string dir_;
};

TEST(DevicePath, StaysInsideTheRoot) {
    TempDevice device;
    const std::string& r = device.root();
    struct Case {
        std::u16string path;
        std::string host;
    };
    // The root is its own parent: \a\..\..\b drops a, finds nothing more to drop and ends at /b.
    // Both kinds of slash separate, empty and single-dot components vanish, and a path without a
    // leading slash starts at the root as well.
    const Case cases[] = {
        {u"\\Temp\\ZarventoPelorin", r + "/Temp/ZarventoPelorin"},
        {u"", r},
        {u"\\", r},
        {u"Windows", r + "/Windows"},
        {u"\\a\\.\\b\\\\c\\", r + "/a/b/c"},
        {u"\\..\\..\\etc\\passwd", r + "/etc/passwd"},
        {u"\\a\\..\\..\\b", r + "/b"},
        {u"/etc/passwd", r + "/etc/passwd"},
        {u"\\a/../../..", r},
        {std::u16string(u"\\a\0\\..\\..", 9), r + "/a"},
        {u"\\\u041d\u043e\u0432\u043e\u0441\u0442\u0438",
         r + "/\u041d\u043e\u0432\u043e\u0441\u0442\u0438"},
    };
    // In the case with a NUL, the length of 9 keeps the text behind it in the string. The path
    // ends at the NUL, so the two .. components have no effect and a remains.
    for (const auto& c : cases) {
        EXPECT_EQ(platform::HostPath(c.path), c.host) << platform::Utf16ToUtf8(c.path);
    }
    EXPECT_EQ(platform::HostPath("\\My Documents\\..\\..\\x"), r + "/x");
}

TEST(DevicePath, ExistingComponentsMatchIgnoringCase) {
    TempDevice device;
    WriteHostFile(device.Host("My Documents/NewsGroups/A.eco"), "");
    fs::create_directories(device.Host("\u041d\u043e\u0432\u043e\u0441\u0442\u0438"));
    struct Case {
        const char* path;
        const char* host;
    };
    // Components that exist take their spelling from the disk, and from the first missing one on
    // the given spelling is kept. \MY DOCUMENTS\New\x.eco therefore becomes My
    // Documents/New/x.eco, a name under which the file can be created.
    const Case cases[] = {
        {"\\my documents\\NEWSGROUPS\\a.ECO", "My Documents/NewsGroups/A.eco"},
        {"\\MY DOCUMENTS\\New\\x.eco", "My Documents/New/x.eco"},
        {"\\my documents\\newsgroups\\b.eco", "My Documents/NewsGroups/b.eco"},
        {"\\\u041d\u041e\u0412\u041e\u0421\u0422\u0418\\f",
         "\u041d\u043e\u0432\u043e\u0441\u0442\u0438/f"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::HostPath(c.path), device.Host(c.host)) << c.path;

    // An exact spelling wins over other spellings of the same name.
    WriteHostFile(device.Host("My Documents/NewsGroups/a.eco"), "");
    EXPECT_EQ(platform::HostPath("\\My Documents\\NewsGroups\\a.eco"),
              device.Host("My Documents/NewsGroups/a.eco"));
}

// Lookups in a folder that has not changed for a while use a remembered listing; any entry
// added, renamed or removed since is seen all the same.
TEST(DevicePath, RememberedListingsFollowTheFolder) {
    TempDevice device;
    const std::string folder = device.Host("Big");
    fs::create_directories(folder);
    WriteHostFile(folder + "/Known.eco", "");
    // Moves the folder's times far into the past, so that its listing counts as settled and may be
    // remembered. The assertion works here because the lambda returns nothing, but a failure
    // leaves only the lambda and not the test.
    const auto age = [&] {
        const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};  // 2001: long unchanged
        ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), old, 0), 0);
    };
    age();
    EXPECT_EQ(platform::HostPath("\\big\\KNOWN.ECO"), folder + "/Known.eco");
    EXPECT_EQ(platform::HostPath("\\big\\new.eco"), folder + "/new.eco");  // remembered: absent
    // Adding the file moves the folder's modification time from 2001 to now, so a listing
    // remembered under the old time no longer fits.
    WriteHostFile(folder + "/NEW.eco", "");
    EXPECT_EQ(platform::HostPath("\\big\\new.eco"), folder + "/NEW.eco");
    // Aged again, so that the lookup below can remember a listing with NEW.eco in it before the
    // rename makes that wrong.
    age();
    EXPECT_TRUE(platform::FileExists(u"\\big\\new.eco"));
    fs::rename(folder + "/NEW.eco", folder + "/Other.eco");
    EXPECT_FALSE(platform::FileExists(u"\\big\\new.eco"));
    EXPECT_TRUE(platform::FileExists(u"\\big\\other.ECO"));
}

TEST(DevicePath, RootIsCreatedOnFirstUse) {
    TempDevice device;
    const std::string root = device.Host("nested/device");
    // Both missing levels have to be made, and the trailing slash is dropped, as the comparison
    // below shows.
    platform::SetDeviceRoot(root + "/");
    EXPECT_EQ(platform::DeviceRoot(), root);
    EXPECT_TRUE(fs::is_directory(root));
}

// A process without a root of its own (a plug-in's copy of this code) follows the device
// variable, and what holds state of the old root sees a new generation.
TEST(DevicePath, RootFollowsAChangedDeviceVariable) {
    TempDevice device;
    const char* before = std::getenv("PELORIN_DEVICE");
    // A later setenv may invalidate the pointer from getenv, so the text is copied before the
    // variable changes. From then on the pointer only tells whether the variable existed.
    const std::string saved = before != nullptr ? before : "";
    // An empty root gives up the explicit one, so that the variable decides.
    platform::SetDeviceRoot("");
    setenv("PELORIN_DEVICE", device.Host("first").c_str(), 1);
    EXPECT_EQ(platform::DeviceRoot(), device.Host("first"));
    // The generation holds still while the variable does. After the change it is asked before
    // DeviceRoot, so it must notice the new value by itself.
    const uint64_t generation = platform::DeviceRootGeneration();
    EXPECT_EQ(platform::DeviceRootGeneration(), generation);
    setenv("PELORIN_DEVICE", device.Host("second").c_str(), 1);
    EXPECT_NE(platform::DeviceRootGeneration(), generation);
    EXPECT_EQ(platform::DeviceRoot(), device.Host("second"));
    // Later tests in this process share the environment, so the variable is put back, or removed
    // if it did not exist.
    if (before != nullptr)
        setenv("PELORIN_DEVICE", saved.c_str(), 1);
    else
        unsetenv("PELORIN_DEVICE");
}

TEST(Wildcard, Patterns) {
    struct Case {
        std::u16string pattern;
        std::u16string name;
        bool match;
    };
    // The whole name has to match, so *.eco refuses a.ecox. A final .* also accepts a name without
    // a dot: outbox.* matches outbox, and *.* matches even the empty name.
    const Case cases[] = {
        {u"*.eco", u"a.eco", true},
        {u"*.eco", u"A.ECO", true},
        {u"*.eco", u"a.eco.backup", false},
        {u"*.eco", u"a.ecox", false},
        {u"*.eco", u".eco", true},
        {u"Transport*.DLL", u"TransportUsenet.DLL", true},
        {u"Transport*.DLL", u"transportfeed.dll", true},
        {u"Transport*.DLL", u"Transport.DLL", true},
        {u"Transport*.DLL", u"MyTransport.DLL", false},
        {u"Transport*.DLL", u"TransportUsenet.DLL.bak", false},
        {u"*.*", u"README", true},
        {u"*.*", u"a.b.c", true},
        {u"*.*", u"", true},
        {u"outbox.*", u"outbox", true},
        {u"outbox.*", u"outbox.nt", true},
        {u"a?c", u"abc", true},
        {u"a?c", u"ac", false},
        {u"?.eco", u"ab.eco", false},
        {u"*a*b*c*", u"xaxbxcx", true},
        {u"*a*b*c*", std::u16string(200, u'a') + u"b", false},
        {u"\u0416*", u"\u0436\u0443\u043a", true},
        {u"", u"a", false},
    };
    // The long name has 200 times a, then b, but no c. A matcher has to give up after trying the
    // first star at many places, and must end with a plain no.
    for (const auto& c : cases) {
        EXPECT_EQ(platform::MatchWildcard(c.pattern, c.name), c.match)
            << platform::Utf16ToUtf8(c.pattern) << " / " << platform::Utf16ToUtf8(c.name);
    }
}

TEST(FindFiles, ListsMatchesSortedWithTheirDetails) {
    TempDevice device;
    // Five files of 5 bytes each. With the folder made below, db has six entries, the number that
    // *.* must find.
    for (const char* name : {"b.ECO", "a.eco", "c.ttl", "a.eco.backup", "C.eco"}) {
        WriteHostFile(device.Host(std::string("db/") + name), "12345");
    }
    fs::create_directories(device.Host("db/sub.eco"));
    const timespec times[2] = {{0, 0}, {0, 0}};  // 1970-01-01
    ASSERT_EQ(utimensat(AT_FDCWD, device.Host("db/a.eco").c_str(), times, 0), 0);

    const auto ecos = platform::FindFiles(u"\\DB\\*.eco");
    // The order ignores case: by character code C.eco would come first, but here it follows b.ECO.
    // The folder matches by its name like a file.
    ASSERT_EQ(Names(ecos), (std::vector<std::u16string>{u"a.eco", u"b.ECO", u"C.eco", u"sub.eco"}));
    EXPECT_EQ(ecos[0].size, 5u);
    // FileTime counts units of 100 ns from the year 1601. The Unix epoch lies 11644473600 seconds
    // later, and times 10000000 that gives this number.
    EXPECT_EQ(ecos[0].lastWrite, 116444736000000000ULL);
    EXPECT_FALSE(ecos[0].isFolder);
    EXPECT_TRUE(ecos[3].isFolder);

    EXPECT_EQ(platform::FindFiles(u"\\db\\*.*").size(), 6u);
    EXPECT_EQ(Names(platform::FindFiles(u"\\db\\A.ECO")), std::vector<std::u16string>{u"a.eco"});
    EXPECT_TRUE(platform::FindFiles(u"\\missing\\*.eco").empty());
    // Nothing follows the last backslash, so there is no pattern and the result is empty, not the
    // whole folder.
    EXPECT_TRUE(platform::FindFiles(u"\\db\\").empty());

    platform::FileTime t = 0;
    ASSERT_TRUE(platform::LastWriteTime(u"\\db\\A.eco", &t));
    EXPECT_EQ(t, 116444736000000000ULL);
    EXPECT_FALSE(platform::LastWriteTime(u"\\db\\none", &t));
}

TEST(FileOperations, FoldersAndDeletion) {
    TempDevice device;
    EXPECT_TRUE(platform::CreateFolder(u"\\My Documents\\NewsGroups"));
    EXPECT_TRUE(platform::CreateFolder(u"\\my documents\\newsgroups"));  // exists: fine
    EXPECT_TRUE(fs::is_directory(device.Host("My Documents/NewsGroups")));
    WriteHostFile(device.Host("file"), "x");
    // Only an existing folder counts as success. A file in the way makes the call fail, whether it
    // stands at the end of the path or in the middle.
    EXPECT_FALSE(platform::CreateFolder(u"\\file"));
    EXPECT_FALSE(platform::CreateFolder(u"\\file\\below"));

    WriteHostFile(device.Host("My Documents/NewsGroups/a.eco"), "x");
    EXPECT_FALSE(platform::RemoveFolder(u"\\My Documents\\NewsGroups"));  // not empty
    EXPECT_FALSE(platform::DeleteFile(u"\\My Documents\\NewsGroups"));    // a folder
    EXPECT_TRUE(platform::DeleteFile(u"\\My Documents\\NewsGroups\\A.ECO"));
    // Success means that this call removed the file, so a second deletion fails.
    EXPECT_FALSE(platform::DeleteFile(u"\\My Documents\\NewsGroups\\A.ECO"));
    EXPECT_TRUE(platform::RemoveFolder(u"\\My Documents\\NewsGroups"));
    EXPECT_FALSE(platform::RemoveFolder(u"\\My Documents\\NewsGroups"));
    EXPECT_TRUE(platform::RemoveFolder(u"\\My Documents"));
    // Deleted so that this file cannot be the reason why the removal of the root is refused below.
    platform::DeleteFile(u"\\file");
    EXPECT_FALSE(platform::RemoveFolder(u"\\..\\"));  // never the root itself
    EXPECT_TRUE(fs::is_directory(device.root()));
}

TEST(FileOperations, MoveNeverReplaces) {
    TempDevice device;
    WriteHostFile(device.Host("old/a.eco"), "mine");
    // Differs from the target of the first move only in case. A plain host rename would not notice
    // it and would put a second spelling beside it.
    WriteHostFile(device.Host("new/A.ECO"), "other database");
    EXPECT_FALSE(platform::MoveFile(u"\\old\\a.eco", u"\\new\\a.eco"));
    EXPECT_EQ(ReadHostFile(device.Host("old/a.eco")), "mine");
    EXPECT_EQ(ReadHostFile(device.Host("new/A.ECO")), "other database");

    // A move does not create a missing target folder, and the source stays for the move that
    // succeeds below.
    EXPECT_FALSE(platform::MoveFile(u"\\old\\a.eco", u"\\missing\\a.eco"));
    EXPECT_FALSE(platform::MoveFile(u"\\old\\none", u"\\new\\none"));
    EXPECT_TRUE(platform::MoveFile(u"\\OLD\\A.eco", u"\\new\\b.eco"));
    EXPECT_EQ(ReadHostFile(device.Host("new/b.eco")), "mine");
    EXPECT_FALSE(fs::exists(device.Host("old/a.eco")));

    // A change of letter case only renames.
    EXPECT_TRUE(platform::MoveFile(u"\\new\\b.eco", u"\\new\\B.eco"));
    EXPECT_TRUE(fs::exists(device.Host("new/B.eco")));
}

TEST(FileOperations, CopyKeepsTimeAndHonoursFailIfExists) {
    TempDevice device;
    WriteHostFile(device.Host("a"), "source");
    WriteHostFile(device.Host("b"), "target");
    // 1000 seconds after 1970 is far from now, so a copy that took the current time would be
    // noticed.
    const timespec times[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, device.Host("a").c_str(), times, 0), 0);

    // \B leads to the existing b. With true that file is kept, with false its content is replaced,
    // and no second file B appears in between.
    EXPECT_FALSE(platform::CopyFile(u"\\a", u"\\B", true));
    EXPECT_EQ(ReadHostFile(device.Host("b")), "target");
    EXPECT_TRUE(platform::CopyFile(u"\\a", u"\\B", false));
    EXPECT_EQ(ReadHostFile(device.Host("b")), "source");
    // A copy that opened its target first would empty the source here, so it is refused although
    // replacing is allowed.
    EXPECT_FALSE(platform::CopyFile(u"\\a", u"\\A", false));  // onto itself
    EXPECT_EQ(ReadHostFile(device.Host("a")), "source");
    EXPECT_TRUE(platform::CopyFile(u"\\a", u"\\c", true));
    platform::FileTime t = 0;
    ASSERT_TRUE(platform::LastWriteTime(u"\\c", &t));
    EXPECT_EQ(t, platform::FileTimeFromUnix(1000, 0));
    EXPECT_FALSE(platform::CopyFile(u"\\none", u"\\d", false));
    // No name with .copy- in it may remain, neither from the copies that worked nor from those
    // that failed.
    for (const auto& entry : fs::directory_iterator(device.root())) {
        EXPECT_EQ(entry.path().filename().string().find(".copy-"), std::string::npos);
    }
}

TEST(FileOperations, MoveOntoAnotherFileSystem) {
    OtherFileSystem card;
    if (card.dir().empty())
        GTEST_SKIP() << "no second file system";
    TempDevice device;
    // The link places the other file system below the device root, where device paths can reach
    // it.
    fs::create_directory_symlink(card.dir(), device.Host("Storage Card"));
    WriteHostFile(device.Host("db/a.eco"), "data");
    WriteHostFile(card.dir() + "/NewsGroups/taken.eco", "card data");
    WriteHostFile(device.Host("db/taken.eco"), "main data");

    // A rename cannot cross file systems, so the data has to be copied and the source deleted
    // afterwards. The checks below cover both halves.
    EXPECT_TRUE(platform::MoveFile(u"\\db\\a.eco", u"\\Storage Card\\NewsGroups\\a.eco"));
    EXPECT_EQ(ReadHostFile(card.dir() + "/NewsGroups/a.eco"), "data");
    EXPECT_FALSE(fs::exists(device.Host("db/a.eco")));

    // The rule against replacing holds on this way too, for a name that differs only in case, and
    // both files keep their content.
    EXPECT_FALSE(platform::MoveFile(u"\\db\\taken.eco", u"\\Storage Card\\NewsGroups\\TAKEN.eco"));
    EXPECT_EQ(ReadHostFile(card.dir() + "/NewsGroups/taken.eco"), "card data");
    EXPECT_EQ(ReadHostFile(device.Host("db/taken.eco")), "main data");
}

TEST(StorageCards, MountPointsAndMarkedFoldersInNameOrder) {
    TempDevice device;
    OtherFileSystem card;
    // A marker file makes a folder count as a card, and so does lying on another file system, as
    // with SD below. My Documents has neither, and a plain file is no card.
    WriteHostFile(device.Host("Storage Card/.storage-card"), "");
    WriteHostFile(device.Host("a card/.storage-card"), "");
    fs::create_directories(device.Host("My Documents"));
    WriteHostFile(device.Host("loose file"), "");
    // The order ignores case, since by character code Storage Card would come before a card.
    std::vector<std::u16string> expected = {u"a card", u"Storage Card"};
    if (!card.dir().empty()) {
        fs::create_directory_symlink(card.dir(), device.Host("SD"));
        expected = {u"a card", u"SD", u"Storage Card"};
    }
    EXPECT_EQ(platform::StorageCards(), expected);
}

}  // namespace
