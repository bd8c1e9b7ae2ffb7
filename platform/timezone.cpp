#include "platform/timezone.h"

#include <time.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>

namespace platform {

int32_t ZoneBiasMinutes() {
    // tzset looks at the zone file again on every call, and a synchronization asks for every
    // article: the answer is kept, per thread, for the rest of the second while TZ is the same.
    struct Answer {
        std::time_t second = -1;
        std::optional<std::string> zone;  // TZ as it was; none when unset (empty is UTC)
        int32_t bias = 0;
    };
    thread_local Answer answer;
    const char* zone = std::getenv("TZ");
    const std::time_t now = NowSeconds();
    const bool sameZone = zone != nullptr ? answer.zone && *answer.zone == zone : !answer.zone;
    if (now == answer.second && sameZone)
        return answer.bias;
    tzset();  // pick up a changed TZ, as the device reads its zone at each use
    struct tm local {};
    const int32_t bias =
        localtime_r(&now, &local) == nullptr ? 0 : static_cast<int32_t>(-local.tm_gmtoff / 60);
    answer.second = now;
    answer.zone = zone != nullptr ? std::optional<std::string>(zone) : std::nullopt;
    answer.bias = bias;
    return bias;
}

namespace {
std::atomic<std::time_t> gFixedClock{0};
}  // namespace

std::time_t NowSeconds() {
    const std::time_t fixed = gFixedClock.load(std::memory_order_relaxed);
    return fixed != 0 ? fixed : std::time(nullptr);
}

void SetFixedClock(std::time_t seconds) {
    gFixedClock.store(seconds, std::memory_order_relaxed);
}

}  // namespace platform
