#include "platform/timezone.h"

#include <time.h>

namespace platform {

int32_t ZoneBiasMinutes() {
    tzset();  // pick up a changed TZ, as the device reads its zone at each use
    const std::time_t now = NowSeconds();
    struct tm local {};
    if (localtime_r(&now, &local) == nullptr)
        return 0;
    return static_cast<int32_t>(-local.tm_gmtoff / 60);
}

std::time_t NowSeconds() {
    return std::time(nullptr);
}

}  // namespace platform
