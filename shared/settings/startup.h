// The first start-up steps of the reader that need no window, shared with the companion.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/settings/settings_store.h"

namespace settings {

struct StartupState {
    int scaleFactor = 1;        // 1 on the QVGA variant, 2 on the VGA variant
    int32_t taskTimeoutMs = 0;  // period of the synchronization, posting and screen timers
    // Busy markers (groups' and OutboxBusy) left by processes that ended without closing.
    std::vector<std::u16string> removedBusyMarkers;
};

// Scale factor from the screen variant value, TaskTimeout (0 reads as 200 ms), and the
// removal of stale busy markers: those whose owner process is gone. Markers of running
// processes (a companion started from cron beside the reader) stay.
StartupState RunStartupSteps(uint16_t screenVariant);

// The same with this binary's own screen variant (platform/hires.h).
StartupState RunStartupSteps();

}  // namespace settings
