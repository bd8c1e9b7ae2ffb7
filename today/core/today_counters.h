// The Today item's counters and the two lines it shows, without widgets.
//
// The reader and the companion write the counters into the settings key
// (HKEY_CURRENT_USER\Software\Pelorin2004, synchronization::WriteTodayCounters); the item only
// reads them. An absent value reads as 0.
#pragma once

#include <cstdint>
#include <string>

namespace today {

struct TodayCounters {
    int32_t all = 0;       // statAll: articles in all groups
    int32_t unread = 0;    // statNew
    int32_t locked = 0;    // statLocked: read, never shown
    int32_t passive = 0;   // statPassive: passive groups
    int32_t groups = 0;    // statCount: subscribed groups
    int32_t personal = 0;  // statPersonal: unread carbon copies
    int32_t outbox = 0;    // statOutbox: articles waiting in the outbox
    int32_t watched = 0;   // statWatched: unread articles of watched threads
};

// The counters as the settings store holds them now.
TodayCounters ReadTodayCounters();

struct TodayLine {
    std::string text;  // ASCII
    bool bold = false;
};

struct TodayLines {
    TodayLine first;   // "%d Carbons, %d Unread, %d Total"
    TodayLine second;  // the outbox line, or the groups line when the outbox is empty
};

// Line 1 is bold when there is something unread (articles or carbon copies); line 2 tells the
// outbox in bold when it holds anything, else what is new in watched threads in bold when there
// is any, otherwise the groups in the normal font.
TodayLines FormatTodayLines(const TodayCounters& counters);

}  // namespace today
