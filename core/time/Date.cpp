#include "time/Date.h"

#include <cerrno>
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

std::optional<Date> dateFromLocal(const CivilTime& civil) {
    std::tm parts{};
    parts.tm_year = static_cast<int>(civil.year - 1900);
    parts.tm_mon = civil.month - 1;
    parts.tm_mday = civil.day;
    parts.tm_hour = civil.hour;
    parts.tm_min = civil.minute;
    parts.tm_sec = civil.second;
    parts.tm_isdst = -1;
    errno = 0;
    const std::time_t seconds = std::mktime(&parts);
    if (seconds == static_cast<std::time_t>(-1) && errno != 0) return std::nullopt;
    return Date{seconds, civil.nanoseconds};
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
    const auto c = civilUTC(date);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02dZ", static_cast<long long>(c.year),
                  c.month, c.day, c.hour, c.minute, c.second);
    return text;
}

} // namespace pylune
