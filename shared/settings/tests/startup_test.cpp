#include "shared/settings/startup.h"

#include <gtest/gtest.h>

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

TEST(Startup, ReaderRemovesEveryBusyMarker) {
    TempDevice device;
    WriteCrashLeftovers();
    const settings::StartupState state =
        settings::RunStartupSteps(1, settings::BusyMarkers::kRemove);
    EXPECT_EQ(state.scaleFactor, 2);
    EXPECT_EQ(state.taskTimeoutMs, 200);  // an empty TaskTimeout means 200 ms
    EXPECT_EQ(state.removedBusyMarkers, 13);
    EXPECT_EQ(AllNames(),
              (std::vector<std::u16string>{u"LastOpenedGroup", u"Locked", u"NotLocked-x"}));
}

TEST(Startup, CompanionKeepsMarkersAndTimeoutIsRead) {
    TempDevice device;
    WriteCrashLeftovers();
    settings::SettingsStore().WriteInt(settings::kTaskTimeout.name, 50);
    const settings::StartupState state = settings::RunStartupSteps(0, settings::BusyMarkers::kKeep);
    EXPECT_EQ(state.scaleFactor, 1);
    EXPECT_EQ(state.taskTimeoutMs, 50);
    EXPECT_EQ(state.removedBusyMarkers, 0);
    EXPECT_EQ(AllNames().size(), 17u);
}

}  // namespace
