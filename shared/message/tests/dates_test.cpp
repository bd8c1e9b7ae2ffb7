#include "shared/message/dates.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "platform/tests/scoped_time_zone.h"
#include "platform/timezone.h"
#include "shared/message/tests/utc_date_time.h"

namespace {

using message::DateTime;
using message::testing::Utc;
using platform::testing::ScopedTimeZone;

std::string Show(const DateTime& t) {
    char buffer[64];
    snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
             t.minute, t.second);
    return buffer;
}

TEST(ParseDate, Table) {
    struct Case {
        const char* text;
        const char* utc;
    } cases[] = {
        {"thu, 05 mar 2026 09:07:03 +0200", "2026-03-05 07:07:03"},
        {"05 mar 2026 09:07:03 +0200", "2026-03-05 07:07:03"},
        {"Thr, 05 Mar 2026 09:07:03 +0200", "2026-03-05 07:07:03"},
        {"thu, 01 jan 2026 01:00:00 +0200", "2025-12-31 23:00:00"},  // back over the year end
        {"mon, 02 mar 2026 22:30:00 -0500", "2026-03-03 03:30:00"},
        {"sat, 28 feb 2026 22:00:00 -0330", "2026-03-01 01:30:00"},
        {"29 feb 2024 23:30:00 -0100", "2024-03-01 00:30:00"},     // leap day forward
        {"thu, 05 mar 2026 09:07:03 gmt", "2026-03-05 09:07:03"},  // zone names: UTC as is
        {"thu, 05 mar 2026 09:07:03 est", "2026-03-05 09:07:03"},
        {"5 mar 2026", "2026-03-05 00:00:00"},
        {"05.03.2026", "2026-03-05 00:00:00"},  // numeric: day, month, year
        {"5 mar 98", "1998-03-05 00:00:00"},
        {"5 mar 02", "2002-03-05 00:00:00"},
        {"5 mar 34", "2034-03-05 00:00:00"},
        {"5 mar 35", "1935-03-05 00:00:00"},
        {"5 mar 100 10:00:00", "2000-03-05 10:00:00"},
        {"5 xyz 2026", "2026-01-05 00:00:00"},  // unknown month name reads as January
        {"thu, 05 mar 2026 09:07 +0200", "2026-03-05 07:07:00"},  // no seconds
        {"   wed, 31 dec 2025 23:59:59 -0001", "2026-01-01 00:00:59"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Show(message::ParseDate(c.text)), c.utc) << c.text;
    }
}

TEST(ParseDate, GarbageNeverFailsAndIsNotMoved) {
    const char* inputs[] = {"",
                            "garbage",
                            "+0200",
                            "99 99 99 99:99:99 +9999",
                            "\xff\xfe,,,",
                            "thu",
                            "32 jan 2026 10:00:00 +0100"};
    for (const char* text : inputs) {
        const DateTime t = message::ParseDate(text);
        EXPECT_EQ(message::FormatDate(t, true).size(), 14u) << text;
    }
    // An impossible day is kept as read rather than moved into another month.
    EXPECT_EQ(Show(message::ParseDate("32 jan 2026 10:00:00 +0100")), "2026-01-32 10:00:00");
}

// A date that is missing or absurd is unknown: the time of arrival stands for it, so that
// such an article sorts and expires like any other.
TEST(StoredArticleDate, AbsurdOrMissingDatesTakeTheArrivalTime) {
    const DateTime arrival = Utc(2026, 12, 15, 12, 0, 0);
    const struct {
        const char* text;
        bool kept;
    } cases[] = {
        {"Tue, 15 Dec 2026 10:00:00 +0000", true},
        {"Thu, 01 Jan 1970 00:00:00 +0000", true},
        {"Fri, 31 Dec 2027 23:00:00 +0000", true},  // a clock a year ahead still counts
        {"Mon, 99 Foo 99999 99:99:99 +99999", false},
        {"Sat, 01 Jan 2028 00:00:00 +0000", false},
        {"Wed, 31 Dec 1969 23:59:59 +0000", false},
        {"31 Feb 2026 10:00:00", false},
        {"", false},
        {"no date at all", false},
    };
    for (const auto& c : cases) {
        const DateTime parsed = message::ParseDate(c.text);
        EXPECT_EQ(message::StoredArticleDate(parsed, arrival), c.kept ? parsed : arrival) << c.text;
    }
}

TEST(ParseDate, FillsDayOfWeekWhenMoved) {
    EXPECT_EQ(message::ParseDate("thu, 05 mar 2026 09:07:03 +0200").dayOfWeek, 4);
}

TEST(FormatDate, LocalTimeUnderZones) {
    struct Case {
        const char* zone;
        DateTime utc;
        const char* compact;
        const char* display;
    } cases[] = {
        {"<+03>-3", Utc(2026, 3, 5, 6, 7, 3), "20260305090703", "Thu, 05 Mar 2026 09:07:03"},
        {"<-05>5", Utc(2026, 1, 1, 2, 0, 0), "20251231210000", "Wed, 31 Dec 2025 21:00:00"},
        {"<-0330>3:30", Utc(2026, 3, 1, 1, 30, 0), "20260228220000", "Sat, 28 Feb 2026 22:00:00"},
        {"UTC0", Utc(2024, 2, 29, 12, 0, 0), "20240229120000", "Thu, 29 Feb 2024 12:00:00"},
    };
    for (const Case& c : cases) {
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(message::FormatDate(c.utc, true), c.compact) << c.zone;
        EXPECT_EQ(message::FormatDate(c.utc, false), c.display) << c.zone;
    }
}

TEST(FormatDate, NoDateSortsFirstAndShowsNothing) {
    EXPECT_EQ(message::FormatDate(DateTime{}, true), "00000000000000");
    EXPECT_EQ(message::FormatDate(DateTime{}, false), "");
    EXPECT_EQ(message::FormatDate(Utc(2026, 13, 1, 0, 0, 0), false), "");
}

// Outgoing items are stamped in local time: their text is the record's own fields under any
// zone, with the weekday of the date (the record's weekday field is not trusted).
TEST(FormatLocalDate, ShowsTheFieldsAsTheyAreUnderEveryZone) {
    DateTime local = Utc(2026, 3, 5, 9, 7, 3);
    local.dayOfWeek = 6;
    for (const char* zone : {"<+03>-3", "<-05>5", "UTC0"}) {
        ScopedTimeZone scoped(zone);
        EXPECT_EQ(message::FormatLocalDate(local, false), "Thu, 05 Mar 2026 09:07:03") << zone;
        EXPECT_EQ(message::FormatLocalDate(local, true), "20260305090703") << zone;
    }
    EXPECT_EQ(message::FormatLocalDate(DateTime{}, false), "");
    EXPECT_EQ(message::FormatLocalDate(DateTime{}, true), "00000000000000");
}

TEST(FormatNowRfc822, ZoneSuffix) {
    struct Case {
        const char* zone;
        const char* suffix;
        int bias;
    } cases[] = {
        {"<+03>-3", " +0300", -180},
        {"<-05>5", " -0500", 300},
        {"<-0330>3:30", " -0330", 210},
        {"UTC0", " +0000", 0},
        // Daylight saving in effect all year: the daylight bias is part of the offset.
        {"XST5XDT4,J1/0,J365/25", " -0400", 240},
    };
    for (const Case& c : cases) {
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(platform::ZoneBiasMinutes(), c.bias) << c.zone;
        const std::u16string now = message::FormatNowRfc822();
        ASSERT_EQ(now.size(), 31u) << c.zone;
        EXPECT_EQ(now.substr(25), std::u16string(c.suffix, c.suffix + 6)) << c.zone;
    }
}

TEST(NowUtc, MatchesSystemClockAndRoundTripsThroughFormat) {
    ScopedTimeZone zone("<+03>-3");
    const time_t before = time(nullptr);
    const DateTime now = message::ParseDate(std::string_view());
    const DateTime now2 = message::NowUtc();
    struct tm utc {};
    gmtime_r(&before, &utc);
    EXPECT_EQ(now.year, utc.tm_year + 1900);
    EXPECT_EQ(now.month, utc.tm_mon + 1);
    EXPECT_LE(Show(now), Show(now2));
    // The formatted local time parses back to the same UTC record.
    const std::u16string text = message::FormatNowRfc822();
    const DateTime back = message::ParseDate(std::string(text.begin(), text.end()));
    EXPECT_LE(Show(back), Show(message::NowUtc()));
    EXPECT_GE(Show(back), Show(now));
}

}  // namespace
