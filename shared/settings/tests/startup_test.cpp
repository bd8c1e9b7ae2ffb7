#include "shared/settings/startup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "shared/settings/busy_markers.h"
#include "shared/settings/tests/marker_holder_process.h"

#include "platform/codepage.h"
#include "platform/tests/temp_device.h"

namespace {

using platform::testing::TempDevice;

std::vector<std::u16string> AllNames() {
    settings::SettingsStore store;
    std::vector<std::u16string> names;
    std::u16string name;
    for (uint32_t i = 0; store.EnumerateNames(i, &name); ++i)
        names.push_back(name);
    return names;
}

// Markers left by a crashed run, many of them so that deleting while enumerating would skip
// some; values that merely look similar stay.
void WriteCrashLeftovers() {
    settings::SettingsStore store;
    for (int i = 0; i < 12; ++i) {
        store.WriteInt(settings::BusyMarkerName(platform::Utf8ToUtf16("group" + std::to_string(i))),
                       1);
    }
    store.WriteInt(u"LOCKED-Upper", 1);
    store.WriteInt(u"Locked", 1);
    store.WriteInt(u"NotLocked-x", 1);
    store.WriteString(u"LastOpenedGroup", u"Locked-looking text");
}

TEST(Startup, RemovesOnlyMarkersWhoseOwnerIsGone) {
    TempDevice device;
    WriteCrashLeftovers();
    settings::SettingsStore().WriteInt(settings::kOutboxBusy.name, 1);
    settings::testing::MarkerHolderProcess other(u"Locked-live");
    ASSERT_TRUE(other.acquired());

    const settings::StartupState state = settings::RunStartupSteps(1);
    EXPECT_EQ(state.scaleFactor, 2);
    EXPECT_EQ(state.taskTimeoutMs, 200);              // an empty TaskTimeout means 200 ms
    EXPECT_EQ(state.removedBusyMarkers.size(), 14u);  // 13 group markers and OutboxBusy
    EXPECT_EQ(AllNames(), (std::vector<std::u16string>{u"LastOpenedGroup", u"Locked",
                                                       u"Locked-live", u"NotLocked-x"}));
    // The live marker is the other process's: not ours to take, not even shared.
    EXPECT_EQ(settings::MarkerHeldBy(u"Locked-live"), settings::MarkerHolder::kOtherProcess);
    EXPECT_FALSE(settings::AcquireMarker(u"Locked-live"));

    // Killed, it leaves its marker behind: now stale, removed by the next start and free.
    other.Kill();
    EXPECT_EQ(settings::MarkerHeldBy(u"Locked-live"), settings::MarkerHolder::kNone);
    EXPECT_EQ(settings::RunStartupSteps(0).removedBusyMarkers,
              std::vector<std::u16string>{u"Locked-live"});
    EXPECT_TRUE(settings::AcquireMarker(u"Locked-live"));
    settings::ReleaseMarker(u"Locked-live");
}

TEST(Startup, StaleMarkerIsTakenOverAndTimeoutIsRead) {
    TempDevice device;
    settings::SettingsStore().WriteInt(settings::kTaskTimeout.name, 50);
    settings::SettingsStore().WriteInt(u"Locked-a", 1);
    EXPECT_EQ(settings::RunStartupSteps(0).taskTimeoutMs, 50);
    settings::SettingsStore().WriteInt(u"Locked-b", 1);
    EXPECT_TRUE(settings::AcquireMarker(u"Locked-b"));
    EXPECT_EQ(settings::MarkerHeldBy(u"Locked-b"), settings::MarkerHolder::kThisProcess);
    settings::ReleaseMarker(u"Locked-b");
    EXPECT_FALSE(settings::SettingsStore().Exists(u"Locked-b"));
}

// Holders in one process share a marker; it goes with the last of them.
TEST(BusyMarkers, HoldersInOneProcessAreCounted) {
    TempDevice device;
    const std::u16string marker = u"Locked-shared";
    ASSERT_TRUE(settings::AcquireMarker(marker));
    ASSERT_TRUE(settings::AcquireMarker(marker, settings::MarkerClaim::kShared));
    EXPECT_FALSE(settings::AcquireMarker(marker, settings::MarkerClaim::kExclusive));
    settings::ReleaseMarker(marker);
    EXPECT_TRUE(settings::SettingsStore().Exists(marker));
    EXPECT_EQ(settings::MarkerHeldBy(marker), settings::MarkerHolder::kThisProcess);
    settings::ReleaseMarker(marker);
    EXPECT_FALSE(settings::SettingsStore().Exists(marker));
    EXPECT_EQ(settings::MarkerHeldBy(marker), settings::MarkerHolder::kNone);
    // With no marker held, this process keeps no owner file either.
    EXPECT_TRUE(std::filesystem::is_empty(device.Host(".owners")));
}

// A settings store that cannot be used holds no markers; opens must still work, counted in
// this process, rather than all being refused as busy.
TEST(BusyMarkers, UnusableStoreKeepsHoldsInThisProcess) {
    TempDevice device;
    platform::CloseRegistryStore();
    platform::testing::WriteHostFile(device.Host(".registry.db"), std::string(4096, 'x'));
    ASSERT_FALSE(settings::SettingsStore().IsOpen());
    EXPECT_TRUE(settings::AcquireMarker(u"Locked-x"));
    EXPECT_FALSE(settings::AcquireMarker(u"Locked-x", settings::MarkerClaim::kExclusive));
    settings::ReleaseMarker(u"Locked-x");
    EXPECT_TRUE(settings::AcquireMarker(u"Locked-x", settings::MarkerClaim::kExclusive));
    settings::ReleaseMarker(u"Locked-x");
    platform::CloseRegistryStore();
}

}  // namespace
