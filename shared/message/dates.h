// Article dates: RFC 822 date text to a UTC date-time record, and back to local-time text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace message {

// The 16-byte date-time record stored in article records and passed between deliverables:
// always UTC. Field order and widths are fixed.
struct DateTime {
    uint16_t year = 0;
    uint16_t month = 0;      // 1-12
    uint16_t dayOfWeek = 0;  // 0 = Sunday
    uint16_t day = 0;        // 1-31
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t millisecond = 0;
};
static_assert(sizeof(DateTime) == 16, "date-time record is 16 bytes");

bool operator==(const DateTime& a, const DateTime& b);
inline bool operator!=(const DateTime& a, const DateTime& b) {
    return !(a == b);
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1 to 12), and the date of such a
// day count; both for any year, before 1970 too.
int64_t DaysFromCivil(int64_t year, int month, int day);
void CivilFromDays(int64_t days, int64_t* year, int* month, int* day);

// Parses the value of a Date header (or an RSS date) into UTC. Text that does not look like a
// date yields whatever fields could be read (missing ones are 0); never fails. A view with no
// data at all (std::string_view()) stands for "no text" and gives the current time in UTC.
DateTime ParseDate(std::string_view text);

// An article's date as it is stored: `date` when it is a real calendar time between 1970 and a
// year after `arrival`; otherwise (missing, unparseable or absurd, such as year 34463) the date
// is unknown and the time of arrival stands for it, so that sorting and expiry work on it.
DateTime StoredArticleDate(const DateTime& date, const DateTime& arrival);

// The current time in UTC (ParseDate with no text).
DateTime NowUtc();

// The current local time (the device's zone offset applied), day of week filled in.
DateTime NowLocal();

// Local time of a UTC record with the device's current zone offset, day of week filled in.
DateTime ToLocal(const DateTime& utc);

// Local-time text of a UTC record: "Sun, 05 Mar 2026 09:07:03" or, compact, the fourteen digits
// "20260305090703" used as the by-date sorting key. A record with year 0 (no date) gives the
// same shapes with zero fields.
std::string FormatDate(const DateTime& utc, bool compact);

// The same texts for a record that holds local time already (outgoing items are stamped in
// local time): no zone offset is applied, and the weekday is taken from the date.
std::string FormatLocalDate(const DateTime& local, bool compact);

// The current local time with its zone offset: "Thu, 05 Mar 2026 09:07:03 +0300".
std::u16string FormatNowRfc822();

}  // namespace message
