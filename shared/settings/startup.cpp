#include "shared/settings/startup.h"

#include "platform/device.h"
#include "platform/hires.h"
#include "shared/settings/busy_markers.h"

namespace settings {

StartupState RunStartupSteps(uint16_t screenVariant) {
    StartupState state;
    state.scaleFactor = platform::ScaleFactorFromVariant(screenVariant);
    SettingsStore store;
    state.taskTimeoutMs = store.Read(kTaskTimeout);
    state.removedBusyMarkers = RemoveStaleMarkers();
    return state;
}

StartupState RunStartupSteps() {
    return RunStartupSteps(platform::HiResAwareValue());
}

}  // namespace settings
