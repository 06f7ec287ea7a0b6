#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace pylune {

// An instant as seconds and nanoseconds since 1970-01-01 UTC. Wider than the clock types of
// the standard library, so that any four-digit year a phone reports is representable.
struct Date {
    std::int64_t seconds = 0;
    std::int32_t nanoseconds = 0; // 0 … 999,999,999

    static Date now();
    static Date fromSeconds(double seconds);
    double secondsSince1970() const { return static_cast<double>(seconds) + nanoseconds / 1e9; }

    friend auto operator<=>(const Date&, const Date&) = default;
};

// A calendar date and time of day, without a zone.
struct CivilTime {
    std::int64_t year = 1970;
    int month = 1; // 1 … 12
    int day = 1;   // 1 … days in the month
    int hour = 0;
    int minute = 0;
    int second = 0;
    std::int32_t nanoseconds = 0;

    bool valid() const;
};

// `civil` read at the given offset east of UTC.
Date dateFromUTC(const CivilTime& civil, std::int64_t offsetSeconds = 0);
// The local time zone is read once, the first time it is needed, and again only when asked
// here: a program that runs for hours calls it at the start of each piece of work, so that a
// change of zone reaches the next one without each conversion looking for it.
void readLocalZone();
// `civil` read in the local time zone; nothing when the C library cannot place it.
std::optional<Date> dateFromLocal(const CivilTime& civil);
CivilTime civilUTC(const Date& date);
std::optional<CivilTime> civilLocal(const Date& date);

// ISO 8601 internet date-time in UTC without fractional seconds: 2024-03-05T13:07:09Z.
std::string internetDate(const Date& date);
// The same text appended to `out`.
void appendInternetDate(std::string& out, const Date& date);

} // namespace pylune
