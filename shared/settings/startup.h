// The first start-up steps of the reader that need no window, shared with the companion.
#pragma once

#include <cstdint>

#include "shared/settings/settings_store.h"

namespace settings {

struct StartupState {
    int scaleFactor = 1;        // 1 on the QVGA variant, 2 on the VGA variant
    int32_t taskTimeoutMs = 0;  // period of the synchronization, posting and screen timers
    int removedBusyMarkers = 0;
};

enum class BusyMarkers {
    kRemove,  // the reader: markers left by an interrupted run are stale and go
    kKeep,    // the companion: it may run beside a reader whose markers are live
};

// Deletes every value whose name starts with "Locked-" (ignoring case); answers how many.
// The names are collected first and deleted afterwards, so none is skipped.
int RemoveBusyMarkers(SettingsStore& store);

// Scale factor from the screen variant value, TaskTimeout (0 reads as 200 ms), and the
// removal of stale busy markers when asked for.
StartupState RunStartupSteps(uint16_t screenVariant, BusyMarkers markers);

// The same with this binary's own screen variant (platform/hires.h), removing busy markers:
// the reader's start-up.
StartupState RunStartupSteps();

}  // namespace settings
