#include "shared/settings/startup.h"

#include <string>
#include <vector>

#include "platform/device.h"
#include "platform/hires.h"

namespace settings {

int RemoveBusyMarkers(SettingsStore& store) {
    const std::u16string prefix = platform::FoldCase(kBusyMarkerPrefix);
    std::vector<std::u16string> markers;
    std::u16string name;
    for (uint32_t i = 0; store.EnumerateNames(i, &name); ++i) {
        if (platform::FoldCase(name.substr(0, prefix.size())) == prefix)
            markers.push_back(name);
    }
    int removed = 0;
    for (const auto& marker : markers) {
        if (store.Delete(marker))
            ++removed;
    }
    return removed;
}

StartupState RunStartupSteps(uint16_t screenVariant, BusyMarkers markers) {
    StartupState state;
    state.scaleFactor = platform::ScaleFactorFromVariant(screenVariant);
    SettingsStore store;
    state.taskTimeoutMs = store.Read(kTaskTimeout);
    if (markers == BusyMarkers::kRemove)
        state.removedBusyMarkers = RemoveBusyMarkers(store);
    return state;
}

StartupState RunStartupSteps() {
    return RunStartupSteps(platform::HiResAwareValue(), BusyMarkers::kRemove);
}

}  // namespace settings
