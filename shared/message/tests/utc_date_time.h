// A date-time record from its fields, for tests of any module:
//
//     const message::DateTime t = message::testing::Utc(2026, 3, 5, 9, 7, 3);
#pragma once

#include <cstdint>

#include "shared/message/dates.h"

namespace message::testing {

inline DateTime Utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    DateTime t;
    t.year = static_cast<uint16_t>(year);
    t.month = static_cast<uint16_t>(month);
    t.day = static_cast<uint16_t>(day);
    t.hour = static_cast<uint16_t>(hour);
    t.minute = static_cast<uint16_t>(minute);
    t.second = static_cast<uint16_t>(second);
    return t;
}

}  // namespace message::testing
