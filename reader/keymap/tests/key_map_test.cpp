#include "reader/keymap/key_map.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/tests/temp_device.h"
#include "shared/settings/database_folder.h"
#include "shared/settings/settings_store.h"

namespace {

using platform::testing::ReadHostFile;
using platform::testing::WriteHostFile;

constexpr char16_t kFolder[] = u"\\My Documents\\NewsGroups";

// Table positions of a few entries.
constexpr size_t kFullScreenIndex = 0;
constexpr size_t kNextArticleIndex = 14;
constexpr size_t kSelectArticleIndex = 22;
constexpr size_t kReplyToGroupIndex = 23;
constexpr size_t kOutboxEditIndex = 32;
constexpr size_t kTransportPreviousIndex = 34;

// One file record, laid out by hand.
std::string Record(uint32_t action, const std::u16string& name, uint32_t key,
                   uint32_t reserved = 0) {
    std::string r;
    auto u32 = [&r](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            r.push_back(static_cast<char>(v >> (8 * i)));
        }
    };
    u32(action);
    for (char16_t c : name) {
        r.push_back(static_cast<char>(c & 0xFF));
        r.push_back(static_cast<char>(c >> 8));
    }
    r.resize(4 + 512, '\0');
    u32(key);
    u32(reserved);
    return r;
}

class KeyMapTest : public ::testing::Test {
  protected:
    void SetUp() override {
        settings::SettingsStore settings;
        settings.WriteString(settings::kDatabasePath.name, kFolder);
    }
    std::string File() const { return device_.Host("My Documents/NewsGroups/hkeymap.bin"); }

    platform::testing::TempDevice device_;
};

// An action as the file stores it.
uint32_t Number(keymap::Action action) {
    return static_cast<uint32_t>(action);
}

TEST(KeyMapTable, BuiltInTableNamesEveryActionOnce) {
    const keymap::Table& table = keymap::BuiltInTable();
    std::vector<int> seen(keymap::kEntryCount + 1, 0);
    for (const keymap::Entry& entry : table) {
        const uint32_t action = static_cast<uint32_t>(entry.action);
        ASSERT_GE(action, 1u);
        ASSERT_LE(action, keymap::kEntryCount);
        ++seen[action];
        EXPECT_FALSE(entry.name.empty());
        EXPECT_LT(entry.name.size(), 256u);
        EXPECT_LE(entry.key, 0xFFu);
    }
    for (size_t a = 1; a <= keymap::kEntryCount; ++a) {
        EXPECT_EQ(seen[a], 1) << "action " << a;
    }
}

TEST(KeyMapTable, BuiltInKeysReachTheActionOfEachScreen) {
    struct Case {
        uint32_t key;
        int32_t mode;
        uint32_t action;  // 0: no action takes the key
    };
    const Case cases[] = {
        {39, 128, 7},    // split screen: next article
        {39, 152, 34},   // group list: next transport
        {37, 152, 35},   // group list: previous transport
        {39, 161, 7},    // outbox: 7 comes before 24 and, there, moves to the next item too
        {13, 151, 13},   // thread list: open the selected article
        {13, 128, 30},   // split screen: reply to the group
        {13, 150, 30},   //
        {13, 176, 30},   // carbon copies: reply
        {13, 161, 33},   // outbox: edit the item
        {13, 152, 0},    //
        {13, 153, 0},    //
        {38, 151, 15},   // thread list: previous collapsed, ahead of page up
        {38, 128, 11},   // split screen: page up
        {40, 175, 12},   // drafts: 12 pages the outgoing view down, ahead of 29
        {193, 155, 1},   // full screen in the composer
        {196, 153, 2},   //
        {194, 128, 23},  // carbon copies view...
        {194, 176, 0},   // ...not from itself
        {195, 128, 6},   // group list...
        {195, 152, 0},   // ...not from itself
        {99, 128, 0},    // a key no entry names
        {0, 153, 0},     // unbound entries never take key 0
        {256 + 39, 128, 0},
    };
    keymap::KeyMap map;
    for (const Case& c : cases) {
        SCOPED_TRACE("key " + std::to_string(c.key) + " mode " + std::to_string(c.mode));
        EXPECT_EQ(static_cast<uint32_t>(map.ActionFor(c.key, c.mode)), c.action);
        std::vector<uint32_t> ran;
        const bool taken = map.Dispatch(c.key, c.mode, [&ran](keymap::Action action) {
            ran.push_back(static_cast<uint32_t>(action));
            return true;
        });
        EXPECT_EQ(taken, c.action != 0);
        EXPECT_EQ(ran, c.action != 0 ? std::vector<uint32_t>{c.action} : std::vector<uint32_t>{});
    }
    // The dispatch answers what the action answers, and the walk still ends there.
    int calls = 0;
    EXPECT_FALSE(map.Dispatch(39, 128, [&calls](keymap::Action) { return ++calls, false; }));
    EXPECT_EQ(calls, 1);
}

TEST(KeyMapTable, ActionsApplyAndSwitchScreensByMode) {
    struct Case {
        uint32_t action;
        int32_t mode;
        bool applies;
        int32_t target;
    };
    const Case cases[] = {
        {2, 128, true, 151},  {2, 151, true, 150},  {2, 150, true, 128},  {2, 152, true, 128},
        {2, 155, true, 128},  {16, 151, true, 150}, {16, 150, true, 151}, {16, 153, true, 151},
        {3, 150, true, 128},  {3, 128, false, 0},   {4, 151, true, 150},  {4, 150, false, 0},
        {5, 128, true, 151},  {5, 151, false, 0},   {20, 128, true, 161}, {20, 161, false, 0},
        {21, 161, true, 162}, {22, 177, true, 175}, {23, 152, true, 176}, {23, 176, false, 0},
        {6, 128, true, 152},  {6, 152, false, 0},   {1, 128, true, 0},    {19, 149, true, 0},
        {13, 151, true, 0},   {13, 150, false, 0},  {30, 176, true, 0},   {30, 161, false, 0},
        {32, 151, true, 0},   {32, 162, false, 0},  {33, 175, true, 0},   {33, 176, false, 0},
        {7, 162, true, 0},    {7, 152, false, 0},   {7, 155, false, 0},   {14, 128, false, 0},
        {9, 150, true, 0},    {9, 151, false, 0},   {29, 176, true, 0},   {17, 152, true, 0},
        {17, 128, false, 0},  {35, 161, false, 0},  {0, 128, false, 0},   {36, 128, false, 0},
        {999, 152, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("action " + std::to_string(c.action) + " mode " + std::to_string(c.mode));
        const auto action = static_cast<keymap::Action>(c.action);  // as the file stores it
        EXPECT_EQ(keymap::ActionApplies(action, c.mode), c.applies);
        EXPECT_EQ(keymap::TargetMode(action, c.mode), c.target);
    }
}

TEST(KeyMapTable, EarlierEntryWinsWhereItApplies) {
    constexpr uint32_t kKey = 66;
    keymap::KeyMap map;
    ASSERT_TRUE(map.SetKey(kOutboxEditIndex, kKey));    // 33: 161, 162, 175
    ASSERT_TRUE(map.SetKey(kReplyToGroupIndex, kKey));  // 30: 128, 150, 176
    EXPECT_EQ(Number(map.ActionFor(kKey, 161)), 33u);
    EXPECT_EQ(Number(map.ActionFor(kKey, 176)), 30u);
    EXPECT_EQ(Number(map.ActionFor(kKey, 128)), 30u);
    EXPECT_EQ(Number(map.ActionFor(kKey, 151)), 0u);

    ASSERT_TRUE(map.SetKey(kNextArticleIndex, kKey));  // 7: reader and outgoing modes
    for (int32_t mode : {128, 150, 151, 161, 162, 175, 176}) {
        EXPECT_EQ(Number(map.ActionFor(kKey, mode)), 7u) << mode;
    }
    EXPECT_EQ(Number(map.ActionFor(kKey, 152)), 0u);

    // Unbinding the reader's entry hands the right arrow to the outbox's own, which moves in
    // the same modes.
    ASSERT_TRUE(map.Clear(kNextArticleIndex));
    EXPECT_EQ(Number(map.ActionFor(39, 161)), 24u);
    EXPECT_EQ(Number(map.ActionFor(39, 128)), 24u);
    EXPECT_EQ(Number(map.ActionFor(39, 152)), 34u);

    EXPECT_FALSE(map.SetKey(keymap::kEntryCount, kKey));
    EXPECT_TRUE(map.SetKey(kFullScreenIndex, 0x1234));  // low 8 bits only
    EXPECT_EQ(map.entries()[kFullScreenIndex].key, 0x34u);
}

TEST_F(KeyMapTest, MissingFileKeepsTheBuiltInTable) {
    keymap::KeyMap map;
    EXPECT_EQ(map.Load(), keymap::KeyMap::LoadResult::kMissing);
    EXPECT_EQ(map.entries(), keymap::BuiltInTable());

    std::filesystem::create_directories(File());  // a folder of that name is no file either
    EXPECT_EQ(map.Load(), keymap::KeyMap::LoadResult::kMissing);
    EXPECT_EQ(map.entries(), keymap::BuiltInTable());
}

TEST_F(KeyMapTest, SaveWritesTheRecordsAndLoadRestoresThem) {
    keymap::KeyMap map;
    ASSERT_TRUE(map.SetKey(kFullScreenIndex, 200));
    ASSERT_TRUE(map.Clear(kSelectArticleIndex));
    ASSERT_TRUE(map.SetKey(kTransportPreviousIndex, 13));
    ASSERT_TRUE(map.Save());  // the database folder does not exist yet

    const std::string bytes = ReadHostFile(File());
    ASSERT_EQ(bytes.size(), 18340u);
    EXPECT_EQ(bytes.substr(0, 524), Record(1, u"Screen: Toggle Full Screen", 200));
    EXPECT_EQ(bytes.substr(22 * 524, 524), Record(13, u"Reader: Select Article", 0));
    EXPECT_EQ(bytes.substr(34 * 524, 524), Record(35, u"Transport: Previous", 13));
    struct stat st;
    ASSERT_EQ(stat(File().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(std::filesystem::exists(File() + ".part"));

    keymap::KeyMap loaded;
    ASSERT_EQ(loaded.Load(), keymap::KeyMap::LoadResult::kLoaded);
    EXPECT_EQ(loaded.entries(), map.entries());
    ASSERT_TRUE(loaded.Save());
    EXPECT_EQ(ReadHostFile(File()), bytes);
}

// A file is used only whole and sound; anything else leaves the table as it was.
TEST_F(KeyMapTest, ShortLongAndDamagedFilesAreNotUsed) {
    // A sound file with one binding changed, to damage in one place at a time.
    keymap::KeyMap source;
    ASSERT_TRUE(source.SetKey(kFullScreenIndex, 200));
    ASSERT_TRUE(source.Save());
    const std::string sound = ReadHostFile(File());
    ASSERT_EQ(sound.size(), 18340u);
    const auto withRecord = [&](size_t index, const std::string& record) {
        std::string bytes = sound;
        bytes.replace(index * 524, 524, record);
        return bytes;
    };
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"short", sound.substr(0, 2 * 524)},
        {"a partial record", sound.substr(0, 18340 - 4)},
        {"long", sound + std::string(1000, '\xFF')},
        {"unknown action", withRecord(1, Record(999, u"Junk", 0))},
        {"action 0", withRecord(1, Record(0, u"", 13))},
        {"an action twice", withRecord(1, Record(1, u"Again", 0))},
        {"key above 255", withRecord(0, Record(1, u"Screen: Toggle Full Screen", 0xFFFFFF27))},
        {"name without NUL", withRecord(0, Record(1, std::u16string(256, u'A'), 39))},
    };
    for (const auto& c : cases) {
        WriteHostFile(File(), c.bytes);
        keymap::KeyMap map;
        EXPECT_EQ(map.Load(), keymap::KeyMap::LoadResult::kDamaged) << c.what;
        EXPECT_EQ(map.entries(), keymap::BuiltInTable()) << c.what;
    }
    // The sound file itself is taken, a reserved word that is not 0 included.
    std::string reserved = sound;
    reserved[520] = '\x7F';
    WriteHostFile(File(), reserved);
    keymap::KeyMap map;
    EXPECT_EQ(map.Load(), keymap::KeyMap::LoadResult::kLoaded);
    EXPECT_EQ(map.entries()[kFullScreenIndex].key, 200u);
}

TEST_F(KeyMapTest, ResetRestoresTheBuiltInTableAndDeletesTheFile) {
    keymap::KeyMap map;
    ASSERT_TRUE(map.SetKey(kFullScreenIndex, 0));
    ASSERT_TRUE(map.Save());
    ASSERT_TRUE(std::filesystem::exists(File()));

    EXPECT_TRUE(map.Reset());
    EXPECT_EQ(map.entries(), keymap::BuiltInTable());
    EXPECT_FALSE(std::filesystem::exists(File()));
    EXPECT_TRUE(map.Reset());  // nothing left to delete

    keymap::KeyMap next;
    EXPECT_EQ(next.Load(), keymap::KeyMap::LoadResult::kMissing);
    EXPECT_EQ(next.entries(), keymap::BuiltInTable());
}

}  // namespace
