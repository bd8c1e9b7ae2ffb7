#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/codepage.h"
#include "platform/tests/temp_device.h"

namespace {

namespace fs = std::filesystem;
using platform::RegistryKey;
using platform::RegistryRoot;
using platform::testing::ReadHostFile;
using platform::testing::TempDevice;
using platform::testing::WriteHostFile;

constexpr char16_t kKey[] = u"Software\\Pelorin2004";

// Asks for rising indexes until one is past the end. Names come back sorted and in their stored
// spelling, so tests can compare whole lists. The key must not change during the loop, or the
// indexes would shift.
std::vector<std::u16string> ValueNames(const RegistryKey& key) {
    std::vector<std::u16string> names;
    std::u16string name;
    for (uint32_t i = 0; key.EnumValueName(i, &name); ++i)
        names.push_back(name);
    return names;
}

// The compare-and-set pair that busy markers stand on: a value is added only where none
// exists (of any type or spelling), and deleted only while it is the DWORD expected.
TEST(Registry, AddIfAbsentAndDeleteIfEqual) {
    TempDevice device;
    RegistryKey key;
    ASSERT_TRUE(key.Create(RegistryRoot::kCurrentUser, kKey));
    EXPECT_TRUE(key.AddDwordIfAbsent(u"Locked-a", 70000));
    // The name differs only in case, so it means the same value: the second add loses and 70000
    // stays.
    EXPECT_FALSE(key.AddDwordIfAbsent(u"LOCKED-A", 80000));
    uint32_t value = 0;
    ASSERT_TRUE(key.ReadDword(u"locked-a", &value));
    EXPECT_EQ(value, 70000u);
    // The stored number is 70000, so asking for 80000 deletes nothing. The right number deletes
    // once, and a repeat finds nothing left.
    EXPECT_FALSE(key.DeleteDwordIfEqual(u"Locked-a", 80000));
    EXPECT_TRUE(key.DeleteDwordIfEqual(u"LOCKED-a", 70000));
    EXPECT_FALSE(key.DeleteDwordIfEqual(u"Locked-a", 70000));

    ASSERT_TRUE(key.WriteString(u"Text", u"x"));
    EXPECT_FALSE(key.AddDwordIfAbsent(u"Text", 1));
    // The length of 4 keeps the zero bytes, at which a plain literal would end.
    ASSERT_TRUE(key.WriteBinary(u"Bytes", std::string("\x01\x00\x00\x00", 4)));
    EXPECT_FALSE(key.DeleteDwordIfEqual(u"Bytes", 1));  // the same bytes, but not a DWORD
    EXPECT_EQ(ValueNames(key), (std::vector<std::u16string>{u"Bytes", u"Text"}));
}

TEST(Registry, ValuesOfEachTypeReadOnlyAsThatType) {
    TempDevice device;
    RegistryKey key;
    ASSERT_TRUE(key.Create(RegistryRoot::kCurrentUser, kKey));
    ASSERT_TRUE(key.WriteDword(u"Dword", 0xDEADBEEF));
    // The last character lies outside the 16-bit range and takes two units, so a surrogate pair
    // has to survive the store as well.
    ASSERT_TRUE(key.WriteString(u"Sz", u"\u041f\u0440\u0438\u0432\u0435\u0442 \U0001F600"));
    // The data begins with a zero byte, so without the length the string would be empty.
    ASSERT_TRUE(key.WriteBinary(u"Bin", std::string("\0\1\2", 3)));
    ASSERT_TRUE(key.WriteString(u"Empty", u""));

    // None of these start values is stored below, so an output that was left alone can be told
    // from one that was written.
    uint32_t d = 7;
    std::u16string s = u"untouched";
    std::string b = "untouched";
    EXPECT_TRUE(key.ReadDword(u"dword", &d));
    EXPECT_EQ(d, 0xDEADBEEF);
    EXPECT_TRUE(key.ReadString(u"SZ", &s));
    EXPECT_EQ(s, u"\u041f\u0440\u0438\u0432\u0435\u0442 \U0001F600");
    EXPECT_TRUE(key.ReadBinary(u"bin", &b));
    EXPECT_EQ(b, std::string("\0\1\2", 3));
    EXPECT_TRUE(key.ReadString(u"Empty", &s));
    EXPECT_EQ(s, u"");

    // A value of another type, or none, reads as absent and leaves the output alone.
    d = 7;
    s = u"untouched";
    b = "untouched";
    EXPECT_FALSE(key.ReadDword(u"Sz", &d));
    EXPECT_FALSE(key.ReadDword(u"Bin", &d));
    EXPECT_FALSE(key.ReadString(u"Dword", &s));
    EXPECT_FALSE(key.ReadString(u"Bin", &s));
    EXPECT_FALSE(key.ReadBinary(u"Sz", &b));
    EXPECT_FALSE(key.ReadDword(u"Missing", &d));
    EXPECT_EQ(d, 7u);
    EXPECT_EQ(s, u"untouched");
    EXPECT_EQ(b, "untouched");

    // Stored sizes: DWORD 4, SZ with its NUL, BINARY as given.
    platform::RegistryType type;
    uint32_t size = 0;
    ASSERT_TRUE(key.QueryInfo(u"Dword", &type, &size));
    EXPECT_EQ(type, platform::RegistryType::kDword);
    EXPECT_EQ(size, 4u);
    ASSERT_TRUE(key.QueryInfo(u"Empty", &type, &size));
    // Even an empty string stores its NUL, one unit of 2 bytes.
    EXPECT_EQ(size, 2u);
    ASSERT_TRUE(key.QueryInfo(u"Bin", &type, &size));
    EXPECT_EQ(size, 3u);

    // Rewriting a name with another type replaces the value.
    ASSERT_TRUE(key.WriteString(u"DWORD", u"now text"));
    EXPECT_FALSE(key.ReadDword(u"Dword", &d));
    EXPECT_TRUE(key.ReadString(u"Dword", &s));
    EXPECT_EQ(s, u"now text");
}

TEST(Registry, StringSizeLimit) {
    TempDevice device;
    RegistryKey key;
    ASSERT_TRUE(key.Create(RegistryRoot::kCurrentUser, kKey));
    // 2047 characters plus the NUL fill 4096 bytes exactly.
    ASSERT_TRUE(key.WriteString(u"Fits", std::u16string(2047, u'x')));
    // With the NUL this takes 2049 * 2 = 4098 bytes, two more than the limit given below. The
    // limit belongs to the read and not to the store: writing succeeds, and a read without the
    // limit returns the whole text.
    ASSERT_TRUE(key.WriteString(u"TooLong", std::u16string(2048, u'x')));
    std::u16string s;
    EXPECT_TRUE(key.ReadString(u"Fits", &s, 4096));
    EXPECT_EQ(s.size(), 2047u);
    EXPECT_FALSE(key.ReadString(u"TooLong", &s, 4096));
    EXPECT_TRUE(key.ReadString(u"TooLong", &s));
    EXPECT_EQ(s.size(), 2048u);
}

TEST(Registry, NamesIgnoreCaseAndKeepTheirSpelling) {
    TempDevice device;
    RegistryKey key;
    // Leading, doubled and trailing backslashes are ignored, so this is the key that kKey opens
    // further down.
    ASSERT_TRUE(key.Create(RegistryRoot::kCurrentUser, u"\\software\\\\PELORIN2004\\"));
    key.WriteDword(u"Locked-b", 1);
    key.WriteDword(u"LOCKED-B", 2);  // the same value
    key.WriteDword(u"a", 3);
    key.WriteDword(u"\u0416", 4);
    // The second write changed the number but not the spelling, so Locked-b is listed once.
    EXPECT_EQ(ValueNames(key), (std::vector<std::u16string>{u"a", u"Locked-b", u"\u0416"}));
    uint32_t d = 0;
    EXPECT_TRUE(key.ReadDword(u"locked-B", &d));
    EXPECT_EQ(d, 2u);
    // Case is ignored beyond ASCII too: the small letter finds the value stored under the capital
    // one.
    EXPECT_TRUE(key.ReadDword(u"\u0436", &d));

    RegistryKey same;
    EXPECT_TRUE(same.Open(RegistryRoot::kCurrentUser, kKey));
    EXPECT_TRUE(same.ReadDword(u"A", &d));
    EXPECT_EQ(d, 3u);
    // The other hive is another world.
    EXPECT_FALSE(same.Open(RegistryRoot::kLocalMachine, kKey));

    EXPECT_TRUE(key.DeleteValue(u"LOCKED-b"));
    EXPECT_FALSE(key.DeleteValue(u"Locked-b"));
    EXPECT_EQ(ValueNames(key), (std::vector<std::u16string>{u"a", u"\u0416"}));
}

TEST(Registry, KeysSubkeysAndDeletion) {
    TempDevice device;
    RegistryKey key;
    EXPECT_FALSE(key.Open(RegistryRoot::kLocalMachine, u"Software\\Microsoft\\Today\\Items"));
    EXPECT_FALSE(key.IsOpen());
    EXPECT_FALSE(key.WriteDword(u"x", 1));  // a closed key writes nothing

    RegistryKey items;
    ASSERT_TRUE(items.Create(RegistryRoot::kLocalMachine, u"Software\\Microsoft\\Today\\Items"));
    RegistryKey item;
    ASSERT_TRUE(items.CreateSubKey(u"Pelorin", &item));
    item.WriteString(u"DLL", u"\\Windows\\ZarventoToday.dll");
    // Creates the level in between as well. Another exists only as a parent, yet it has to be
    // listed below. The object item leaves Pelorin and now stands for Deeper.
    ASSERT_TRUE(items.CreateSubKey(u"Another\\Deeper", &item));
    RegistryKey sibling;
    // This path begins with the whole text of the Items path. A deletion that compared bare
    // prefixes would take it along, which the last check of the test would show.
    ASSERT_TRUE(sibling.Create(RegistryRoot::kLocalMachine, u"Software\\Microsoft\\Today\\Items2"));
    sibling.WriteDword(u"kept", 1);

    std::vector<std::u16string> subkeys;
    std::u16string name;
    for (uint32_t i = 0; items.EnumSubKeyName(i, &name); ++i)
        subkeys.push_back(name);
    // Only direct children are listed, so Deeper is missing, and they are sorted by name and not
    // by age.
    EXPECT_EQ(subkeys, (std::vector<std::u16string>{u"Another", u"Pelorin"}));
    RegistryKey parent;
    ASSERT_TRUE(parent.Open(RegistryRoot::kLocalMachine, u"SOFTWARE\\microsoft"));
    ASSERT_TRUE(parent.EnumSubKeyName(0, &name));
    // Today was never created by itself, but as a parent of Items it exists, in the spelling used
    // then.
    EXPECT_EQ(name, u"Today");

    // Deletes the key together with everything below it, so the second call finds nothing and
    // opening the Pelorin key fails.
    EXPECT_TRUE(
        RegistryKey::DeleteKey(RegistryRoot::kLocalMachine, u"Software\\Microsoft\\Today\\Items"));
    EXPECT_FALSE(
        RegistryKey::DeleteKey(RegistryRoot::kLocalMachine, u"Software\\Microsoft\\Today\\Items"));
    EXPECT_FALSE(
        key.Open(RegistryRoot::kLocalMachine, u"Software\\Microsoft\\Today\\Items\\Pelorin"));
    // Recreating the key does not bring old values back.
    ASSERT_TRUE(
        item.Create(RegistryRoot::kLocalMachine, u"Software\\Microsoft\\Today\\Items\\Pelorin"));
    EXPECT_TRUE(ValueNames(item).empty());
    uint32_t d = 0;
    EXPECT_TRUE(sibling.ReadDword(u"kept", &d));
}

// A store file that is damaged, foreign or unreadable gives misses, loses writes and stays
// exactly as it was.
TEST(Registry, DamagedStoreGivesDefaultsAndIsLeftAlone) {
    struct Case {
        const char* what;
        std::string content;  // empty: a folder stands where the file should be
    };
    // The third case starts with the genuine 16 bytes of an SQLite file, so a look at the
    // beginning accepts it and the damage shows only further on. 16 + 4080 bytes make 4096.
    const Case cases[] = {
        {"text", std::string(8192, 'x')},
        {"zeros", std::string(4096, '\0')},
        {"bad pages", std::string("SQLite format 3\0", 16) + std::string(4080, '\x7f')},
        {"folder", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDevice device;
        // Asked for inside the loop, since the path depends on the device of this case.
        const std::string file = platform::RegistryFilePath();
        if (c.content.empty()) {
            fs::create_directory(file);
        } else {
            WriteHostFile(file, c.content);
        }
        RegistryKey key;
        EXPECT_FALSE(key.Create(RegistryRoot::kCurrentUser, kKey));
        // Create failed, so the key is not open, and writing and reading through it have to fail
        // as well.
        EXPECT_FALSE(key.WriteDword(u"TaskTimeout", 5));
        uint32_t d = 0;
        EXPECT_FALSE(key.ReadDword(u"TaskTimeout", &d));
        EXPECT_FALSE(RegistryKey::DeleteKey(RegistryRoot::kCurrentUser, kKey));
        // Closed before the comparison, so that nothing still held by the connection can reach the
        // file after it has been read.
        platform::CloseRegistryStore();
        if (c.content.empty()) {
            EXPECT_TRUE(fs::is_directory(file));
        } else {
            EXPECT_EQ(ReadHostFile(file), c.content);
        }
    }
}

// The store and its journals are created owner-only whatever the umask, and never through a
// symbolic link.
TEST(Registry, StoreIsOwnerOnlyAndNeverFollowsALink) {
    const mode_t mask = umask(022);
    {
        TempDevice device;
        RegistryKey key;
        ASSERT_TRUE(key.Create(RegistryRoot::kCurrentUser, kKey));
        ASSERT_TRUE(key.WriteDword(u"TaskTimeout", 5));
        for (const char* suffix : {"", "-wal", "-shm"}) {
            struct stat st = {};
            ASSERT_EQ(stat((platform::RegistryFilePath() + suffix).c_str(), &st), 0) << suffix;
            EXPECT_EQ(st.st_mode & 0777, 0600u) << suffix;
        }
        platform::CloseRegistryStore();
    }
    umask(mask);

    TempDevice device;
    const std::string elsewhere = device.Host("elsewhere");
    WriteHostFile(elsewhere, "");
    fs::create_symlink(elsewhere, platform::RegistryFilePath());
    RegistryKey key;
    EXPECT_FALSE(key.Create(RegistryRoot::kCurrentUser, kKey));
    platform::CloseRegistryStore();
    EXPECT_EQ(ReadHostFile(elsewhere), "");
}

TEST(Registry, DataSurvivesReopening) {
    TempDevice device;
    RegistryKey key;
    ASSERT_TRUE(key.Create(RegistryRoot::kCurrentUser, kKey));
    key.WriteDword(u"DefaultEncoding", 1251);
    // Without this the read below could be answered by the open connection and would prove nothing
    // about the file.
    platform::CloseRegistryStore();
    uint32_t d = 0;
    ASSERT_TRUE(key.Open(RegistryRoot::kCurrentUser, kKey));
    EXPECT_TRUE(key.ReadDword(u"DefaultEncoding", &d));
    EXPECT_EQ(d, 1251u);
}

// Several processes write at once, each its own values and one shared value; afterwards
// every value is intact and the shared one holds one writer's complete text.
TEST(Registry, ConcurrentProcessesKeepEveryValueIntact) {
    TempDevice device;
    // At most 10, because the value names below hold the process as the single digit '0' + p. The
    // numbers p * 100000 + i stay distinct while each process writes at most 100000 values.
    constexpr int kProcesses = 4;
    constexpr int kValuesEach = 300;
    RegistryKey key;
    // The children inherit this connection through fork, but SQLite does not allow its use there.
    // Leaving it open checks that each child works through a connection of its own.
    ASSERT_TRUE(key.Create(RegistryRoot::kCurrentUser, kKey));  // the parent's connection is open

    // The letter tells the writer and the length follows the index: process 2 with i = 60 gives
    // 110 times C. Lengths run from 100 to 149, so a shorter text or one with mixed letters is not
    // a complete write.
    auto text = [](int process, int i) {
        return std::u16string(static_cast<size_t>(100 + i % 50),
                              static_cast<char16_t>(u'A' + process));
    };
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Test results recorded in a child would stay in its own memory, so it counts failures
            // and reports them by exit status: 0 for none, 1 for some, 100 if it got no key.
            int failures = 0;
            RegistryKey mine;
            if (!mine.Create(RegistryRoot::kCurrentUser, kKey))
                _exit(100);
            for (int i = 0; i < kValuesEach; ++i) {
                const std::u16string n = u"p" + std::u16string(1, u'0' + p) + u"-" +
                                         platform::Utf8ToUtf16(std::to_string(i));
                if (!mine.WriteDword(n, static_cast<uint32_t>(p * 100000 + i)))
                    ++failures;
                if (!mine.WriteString(n + u"-s", text(p, i)))
                    ++failures;
                if (!mine.WriteString(u"shared", text(p, i)))
                    ++failures;
                uint32_t back = 0;
                if (!mine.ReadDword(n, &back) || back != static_cast<uint32_t>(p * 100000 + i)) {
                    ++failures;
                }
                std::u16string shared;
                // Another process may have replaced the shared value since the write above, so
                // only the least length can be expected here.
                if (!mine.ReadString(u"shared", &shared) || shared.size() < 100)
                    ++failures;
            }
            // Ends the child at once. It must not go on with the parent's part of the test, nor
            // run destructors on its copy of the device, whose folder the others still use.
            _exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The exit code means something only after a normal exit, so a child killed by a signal is
        // caught by the first half.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }

    // The parent reads through the key it opened before the fork, so its connection has to see
    // what the other processes wrote.
    for (int p = 0; p < kProcesses; ++p) {
        for (int i = 0; i < kValuesEach; ++i) {
            const std::u16string n = u"p" + std::u16string(1, u'0' + p) + u"-" +
                                     platform::Utf8ToUtf16(std::to_string(i));
            uint32_t d = 0;
            ASSERT_TRUE(key.ReadDword(n, &d));
            EXPECT_EQ(d, static_cast<uint32_t>(p * 100000 + i));
            std::u16string s;
            ASSERT_TRUE(key.ReadString(n + u"-s", &s));
            EXPECT_EQ(s, text(p, i));
        }
    }
    std::u16string shared;
    ASSERT_TRUE(key.ReadString(u"shared", &shared));
    ASSERT_GE(shared.size(), 100u);
    // Repeating the first letter over the full length gives the same text only if one writer
    // filled it all. The size check above makes sure that there is a first letter.
    EXPECT_EQ(shared, std::u16string(shared.size(), shared[0]));
    // 4 * 300 * 2 + 1 = 2401: a number and a text for each index, and the shared value once. A
    // lost value or a second copy of a name would change the count.
    EXPECT_EQ(ValueNames(key).size(), static_cast<size_t>(kProcesses * kValuesEach * 2 + 1));
}

}  // namespace
