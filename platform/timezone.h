// The device's time-zone information, taken from the host's zone (TZ, /etc/localtime).
#pragma once

#include <cstdint>
#include <ctime>

namespace platform {

// Minutes to add to local time to get UTC now: the zone's bias plus the daylight bias when
// daylight saving time is in effect (UTC+3 gives -180, UTC-5 gives 300).
int32_t ZoneBiasMinutes();

// Seconds since the epoch, now (or the fixed clock's).
std::time_t NowSeconds();

// Stops the clock of this process at `seconds` (0: it runs again), for pictures that must not
// change from one drawing to the next. Not for the programs themselves.
void SetFixedClock(std::time_t seconds);

}  // namespace platform
