#include "platform/timezone.h"

#include <time.h>

#include <cstdlib>
#include <string>

namespace platform {

int32_t ZoneBiasMinutes() {
    // tzset looks at the zone file again on every call, and a synchronization asks for every
    // article: the answer is kept, per thread, for the rest of the second while TZ is the same.
    struct Answer {
        std::time_t second = -1;
        bool hasZone = false;
        std::string zone;
        int32_t bias = 0;
    };
    thread_local Answer answer;
    const char* zone = std::getenv("TZ");
    const std::time_t now = NowSeconds();
    if (now == answer.second && (zone != nullptr) == answer.hasZone &&
        (zone == nullptr || answer.zone == zone)) {
        return answer.bias;
    }
    tzset();  // pick up a changed TZ, as the device reads its zone at each use
    struct tm local {};
    const int32_t bias =
        localtime_r(&now, &local) == nullptr ? 0 : static_cast<int32_t>(-local.tm_gmtoff / 60);
    answer.second = now;
    answer.hasZone = zone != nullptr;
    answer.zone = zone != nullptr ? zone : "";
    answer.bias = bias;
    return bias;
}

std::time_t NowSeconds() {
    return std::time(nullptr);
}

}  // namespace platform
