// The device's time-zone information, taken from the host's zone (TZ, /etc/localtime).
#pragma once

#include <cstdint>
#include <ctime>

namespace platform {

// Minutes to add to local time to get UTC now: the zone's bias plus the daylight bias when
// daylight saving time is in effect (UTC+3 gives -180, UTC-5 gives 300).
int32_t ZoneBiasMinutes();

// Seconds since the epoch, now.
std::time_t NowSeconds();

}  // namespace platform
