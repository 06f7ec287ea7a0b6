#include "time/Date.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace pylune {
namespace {

constexpr std::int64_t secondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = y - era * 400;
    const auto doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const auto doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = z - era * 146097;
    const auto yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const auto doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const auto mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

bool leap(std::int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(std::int64_t y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : days[m - 1];
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

} // namespace

Date Date::now() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return {now.tv_sec, static_cast<std::int32_t>(now.tv_nsec)};
}

Date Date::fromSeconds(double seconds) {
    const double whole = std::floor(seconds);
    return {static_cast<std::int64_t>(whole),
            static_cast<std::int32_t>(std::lround((seconds - whole) * 1e9) % 1000000000)};
}

bool CivilTime::valid() const {
    return month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month) && hour >= 0 &&
           hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59 && nanoseconds >= 0 &&
           nanoseconds < 1000000000;
}

Date dateFromUTC(const CivilTime& civil, std::int64_t offsetSeconds) {
    const auto days = daysFromCivil(civil.year, civil.month, civil.day);
    return {days * secondsPerDay + civil.hour * 3600 + civil.minute * 60 + civil.second - offsetSeconds,
            civil.nanoseconds};
}

namespace {

struct LocalMoment {
    std::int64_t offset; // seconds east of UTC
    bool daylightSaving;
};

// What the zone as last read says of the instant `seconds`; nothing when the C library
// cannot place it. localtime_r reads the zone only the first time, unlike mktime, which reads
// it again (a stat of /etc/localtime, at the least) on every call.
std::optional<LocalMoment> localMoment(std::int64_t seconds) {
    const std::time_t moment = seconds;
    std::tm parts{};
    if (::localtime_r(&moment, &parts) == nullptr) return std::nullopt;
    return LocalMoment{parts.tm_gmtoff, parts.tm_isdst > 0};
}

} // namespace

void readLocalZone() {
    ::tzset();
}

std::optional<Date> dateFromLocal(const CivilTime& civil) {
    // The civil time read as UTC, less an offset the zone has around it: the offsets in force
    // a day before and a day after cover every zone's changes. A reading that gives the civil
    // time back is an instant it names; of two (a clock set back), the earlier one, which the
    // offset of the day before gives. A time a clock skipped takes the reading that lands in
    // daylight saving time, as mktime does, and else the offset in force before the change.
    const auto asUTC = dateFromUTC(civil).seconds;
    const auto before = localMoment(asUTC - secondsPerDay);
    if (!before) return std::nullopt;
    const auto early = asUTC - before->offset;
    const auto atEarly = localMoment(early);
    if (!atEarly) return std::nullopt;
    // Nearly every time: two readings.
    if (atEarly->offset == before->offset) return Date{early, civil.nanoseconds};
    const auto after = localMoment(asUTC + secondsPerDay);
    if (!after) return std::nullopt;
    const auto late = asUTC - after->offset;
    const auto atLate = localMoment(late);
    if (!atLate) return std::nullopt;
    if (atLate->offset == after->offset || (atLate->daylightSaving && !atEarly->daylightSaving))
        return Date{late, civil.nanoseconds};
    return Date{early, civil.nanoseconds};
}

CivilTime civilUTC(const Date& date) {
    const auto days = floorDiv(date.seconds, secondsPerDay);
    const auto rest = date.seconds - days * secondsPerDay;
    CivilTime civil;
    civilFromDays(days, civil.year, civil.month, civil.day);
    civil.hour = static_cast<int>(rest / 3600);
    civil.minute = static_cast<int>(rest % 3600 / 60);
    civil.second = static_cast<int>(rest % 60);
    civil.nanoseconds = date.nanoseconds;
    return civil;
}

std::optional<CivilTime> civilLocal(const Date& date) {
    const std::time_t seconds = date.seconds;
    std::tm parts{};
    if (::localtime_r(&seconds, &parts) == nullptr) return std::nullopt;
    return CivilTime{std::int64_t{parts.tm_year} + 1900,
                     parts.tm_mon + 1,
                     parts.tm_mday,
                     parts.tm_hour,
                     parts.tm_min,
                     parts.tm_sec,
                     date.nanoseconds};
}

std::string internetDate(const Date& date) {
    std::string text;
    appendInternetDate(text, date);
    return text;
}

void appendInternetDate(std::string& out, const Date& date) {
    const auto c = civilUTC(date);
    if (c.year >= 0 && c.year <= 9999) {
        // Digit by digit: a listing writes one for every item.
        const auto at = out.size();
        out += "0000-00-00T00:00:00Z";
        const auto put = [&](std::size_t from, std::int64_t value, int width) {
            for (int i = width - 1; i >= 0; --i, value /= 10)
                out[at + from + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
        };
        put(0, c.year, 4);
        put(5, c.month, 2);
        put(8, c.day, 2);
        put(11, c.hour, 2);
        put(14, c.minute, 2);
        put(17, c.second, 2);
        return;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02dZ", static_cast<long long>(c.year),
                  c.month, c.day, c.hour, c.minute, c.second);
    out += text;
}

} // namespace pylune
