#include "today/core/today_counters.h"

#include <cstdio>

#include "shared/settings/settings_store.h"

namespace today {

TodayCounters ReadTodayCounters() {
    const settings::SettingsStore store;
    TodayCounters c;
    c.all = store.Read(settings::kStatAll);
    c.unread = store.Read(settings::kStatNew);
    c.locked = store.Read(settings::kStatLocked);
    c.passive = store.Read(settings::kStatPassive);
    c.groups = store.Read(settings::kStatCount);
    c.personal = store.Read(settings::kStatPersonal);
    c.outbox = store.Read(settings::kStatOutbox);
    c.watched = store.Read(settings::kStatWatched);
    return c;
}

TodayLines FormatTodayLines(const TodayCounters& c) {
    char text[128];
    TodayLines lines;
    std::snprintf(text, sizeof text, "%d Carbons, %d Unread, %d Total", c.personal, c.unread,
                  c.all);
    lines.first = {text, c.unread != 0 || c.personal != 0};
    if (c.outbox != 0) {
        std::snprintf(text, sizeof text, "%d Unsent message(s) in Outbox", c.outbox);
        lines.second = {text, true};
    } else if (c.watched > 0) {
        std::snprintf(text, sizeof text, "%d New in watched threads", c.watched);
        lines.second = {text, true};
    } else {
        std::snprintf(text, sizeof text, "%d Groups subscribed. %d Passive", c.groups, c.passive);
        lines.second = {text, false};
    }
    return lines;
}

}  // namespace today
