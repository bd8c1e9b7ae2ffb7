#include "shared/message/dates.h"

#include <cstdio>
#include <cstring>

#include "platform/timezone.h"
#include "shared/message/ascii.h"

namespace message {
namespace {

constexpr char kOutputDays[] = "SunMonTueWedThuFriSat";
constexpr char kOutputMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
// Parsing lists: four characters per month; the weekday list only serves to recognise a leading
// weekday name ("thr" is a common misspelling of Thursday).
constexpr char kParseMonths[] = "jan feb mar apr may jun jul aug sep oct nov dec ";
constexpr char kParseDays[] = "sun mon tue wed thr fri sat thu";
constexpr int kNameWidth = 3;
constexpr int kMonthStride = 4;
constexpr int kTwoDigitPivot = 35;   // years below it are 20xx
constexpr int kCenturyBase = 1900;   // other years below it are 19xx
constexpr int kMaxNumberDigits = 9;  // more digits than this are read but not accumulated
constexpr int64_t kSecondsPerDay = 86400;

bool IsAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A cursor over the lower-cased date text.
class Scanner {
  public:
    explicit Scanner(std::string text) : s_(std::move(text)) {}
    bool AtEnd() const { return pos_ >= s_.size(); }
    char Peek() const { return AtEnd() ? '\0' : s_[pos_]; }
    void SkipToAlnum() {
        while (!AtEnd() && !IsAlnum(s_[pos_]))
            ++pos_;
    }
    void SkipSpaces() {
        while (!AtEnd() && s_[pos_] == ' ')
            ++pos_;
    }
    // The decimal number at the cursor (0 when there is none); the cursor stays put.
    int NumberHere() const {
        int value = 0;
        int digits = 0;
        for (size_t i = pos_; i < s_.size() && IsDigit(s_[i]); ++i) {
            if (digits++ < kMaxNumberDigits)
                value = value * 10 + (s_[i] - '0');
        }
        return value;
    }
    void SkipDigits() {
        while (!AtEnd() && IsDigit(s_[pos_]))
            ++pos_;
    }
    // Up to n characters at the cursor.
    std::string Take(size_t n) const { return s_.substr(pos_, n); }
    void Advance(size_t n) { pos_ = pos_ + n > s_.size() ? s_.size() : pos_ + n; }
    int ReadNumber() {
        SkipToAlnum();
        const int value = NumberHere();
        SkipDigits();
        return value;
    }

  private:
    std::string s_;
    size_t pos_ = 0;
};

bool IsLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Whether the record names a real calendar time (so it can be moved and named).
bool IsValid(const DateTime& t) {
    return t.year >= 1 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
           t.day <= DaysInMonth(t.year, t.month) && t.hour < 24 && t.minute < 60 && t.second < 60;
}

int64_t ToEpochSeconds(const DateTime& t) {
    return DaysFromCivil(t.year, t.month, t.day) * kSecondsPerDay + t.hour * 3600 + t.minute * 60 +
           t.second;
}

DateTime FromEpochSeconds(int64_t seconds) {
    int64_t days = seconds / kSecondsPerDay;
    int64_t rest = seconds % kSecondsPerDay;
    if (rest < 0) {
        rest += kSecondsPerDay;
        --days;
    }
    int64_t y = 0;
    int m = 0;
    int d = 0;
    CivilFromDays(days, &y, &m, &d);
    DateTime t;
    t.year = static_cast<uint16_t>(y);
    t.month = static_cast<uint16_t>(m);
    t.day = static_cast<uint16_t>(d);
    t.hour = static_cast<uint16_t>(rest / 3600);
    t.minute = static_cast<uint16_t>(rest / 60 % 60);
    t.second = static_cast<uint16_t>(rest % 60);
    // 1970-01-01 was a Thursday.
    t.dayOfWeek = static_cast<uint16_t>(((days % 7) + 7 + 4) % 7);
    return t;
}

const char* DayName(int dayOfWeek) {
    return kOutputDays + dayOfWeek * kNameWidth;
}
const char* MonthName(int month) {
    return kOutputMonths + (month - 1) * kNameWidth;
}

}  // namespace

int64_t DaysFromCivil(int64_t year, int month, int day) {
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yoe = year - era * 400;
    const int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t days, int64_t* year, int* month, int* day) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *year = yoe + era * 400 + (*month <= 2);
}

bool operator==(const DateTime& a, const DateTime& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

DateTime ParseDate(std::string_view raw) {
    if (raw.data() == nullptr)
        return NowUtc();
    std::string lowered = LowerAscii(raw);
    size_t lead = 0;
    while (lead < lowered.size() && lowered[lead] == ' ')
        ++lead;
    lowered.erase(0, lead);

    // A leading weekday name is dropped.
    const std::string head = lowered.substr(0, kNameWidth);
    if (!head.empty() && std::strstr(kParseDays, head.c_str()) != nullptr) {
        lowered.erase(0, head.size());
    }

    Scanner in(std::move(lowered));
    DateTime t;
    in.SkipToAlnum();
    t.day = static_cast<uint16_t>(in.NumberHere());
    in.SkipDigits();
    in.SkipToAlnum();

    if (IsLetter(in.Peek())) {
        const std::string name = in.Take(kNameWidth);
        const char* found = std::strstr(kParseMonths, name.c_str());
        const int position = found != nullptr ? static_cast<int>(found - kParseMonths) : -1;
        t.month = static_cast<uint16_t>(position / kMonthStride + 1);
        in.Advance(name.size());
    } else {
        t.month = static_cast<uint16_t>(in.NumberHere());
        in.SkipDigits();
    }

    int year = in.ReadNumber();
    if (year < kTwoDigitPivot) {
        year += 2000;
    } else if (year < kCenturyBase) {
        year += kCenturyBase;
    }
    t.year = static_cast<uint16_t>(year);
    if (in.AtEnd())
        return t;

    t.hour = static_cast<uint16_t>(in.ReadNumber());
    t.minute = static_cast<uint16_t>(in.ReadNumber());
    // A time written without seconds is followed directly by its zone: the zone digits are not
    // read as seconds.
    in.SkipSpaces();
    if (in.Peek() != '+' && in.Peek() != '-')
        t.second = static_cast<uint16_t>(in.ReadNumber());
    if (in.AtEnd())
        return t;

    in.SkipSpaces();
    int sign = 0;
    if (in.Peek() == '-') {
        sign = 1;
    } else if (in.Peek() == '+') {
        sign = -1;
    } else {
        return t;  // a zone name (gmt, est, ...) is taken as UTC
    }
    in.Advance(1);
    auto twoDigits = [&in]() {
        const std::string digits = in.Take(2);
        in.Advance(2);
        int value = 0;
        for (char c : digits) {
            if (!IsDigit(c))
                break;
            value = value * 10 + (c - '0');
        }
        return value;
    };
    const int zoneHours = twoDigits();
    const int zoneMinutes = twoDigits();
    // Only a real calendar time can be moved; anything else keeps its fields as read.
    if (!IsValid(t))
        return t;
    return FromEpochSeconds(ToEpochSeconds(t) +
                            int64_t{sign} * (zoneHours * 60 + zoneMinutes) * 60);
}

DateTime StoredArticleDate(const DateTime& date, const DateTime& arrival) {
    constexpr uint16_t kFirstYear = 1970;
    const bool plausible = IsValid(date) && date.year >= kFirstYear && IsValid(arrival) &&
                           date.year <= arrival.year + 1;
    return plausible ? date : arrival;
}

DateTime NowUtc() {
    return FromEpochSeconds(static_cast<int64_t>(platform::NowSeconds()));
}

DateTime NowLocal() {
    return FromEpochSeconds(static_cast<int64_t>(platform::NowSeconds()) -
                            int64_t{platform::ZoneBiasMinutes()} * 60);
}

namespace {

// The display or sorting text of a valid local-time record with its weekday filled in.
std::string FormatLocalFields(const DateTime& local, bool compact) {
    char buffer[64];
    if (compact) {
        std::snprintf(buffer, sizeof buffer, "%4.4d%2.2d%2.2d%2.2d%2.2d%2.2d", local.year,
                      local.month, local.day, local.hour, local.minute, local.second);
    } else {
        std::snprintf(buffer, sizeof buffer, "%.3s, %2.2d %.3s %4.4d %2.2d:%2.2d:%2.2d",
                      DayName(local.dayOfWeek), local.day, MonthName(local.month), local.year,
                      local.hour, local.minute, local.second);
    }
    return buffer;
}

// No usable date (an article without a Date header): sorts first, shows nothing.
std::string NoDate(bool compact) {
    return compact ? "00000000000000" : "";
}

}  // namespace

DateTime ToLocal(const DateTime& utc) {
    return FromEpochSeconds(ToEpochSeconds(utc) - int64_t{platform::ZoneBiasMinutes()} * 60);
}

std::string FormatDate(const DateTime& utc, bool compact) {
    return IsValid(utc) ? FormatLocalFields(ToLocal(utc), compact) : NoDate(compact);
}

std::string FormatLocalDate(const DateTime& local, bool compact) {
    // Through the epoch and back: the same fields, with the weekday of the date.
    return IsValid(local) ? FormatLocalFields(FromEpochSeconds(ToEpochSeconds(local)), compact)
                          : NoDate(compact);
}

std::u16string FormatNowRfc822() {
    const int32_t bias = platform::ZoneBiasMinutes();
    const DateTime local =
        FromEpochSeconds(static_cast<int64_t>(platform::NowSeconds()) - int64_t{bias} * 60);
    const int zone = -bias;
    const int magnitude = zone < 0 ? -zone : zone;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3s, %2.2d %.3s %4.4d %2.2d:%2.2d:%2.2d %s%2.2d%2.2d",
                  DayName(local.dayOfWeek), local.day, MonthName(local.month), local.year,
                  local.hour, local.minute, local.second, zone < 0 ? "-" : "+", magnitude / 60,
                  magnitude % 60);
    std::u16string out;
    for (const char* p = buffer; *p != '\0'; ++p)
        out.push_back(static_cast<char16_t>(*p));
    return out;
}

}  // namespace message
