#include "codec/MTPDate.h"

#include "time/DateScanner.h"

#include <array>
#include <cstdio>
#include <functional>
#include <optional>

namespace pylune {
namespace {

// One accepted form: the civil time yyyyMMdd'T'HHmmss, then what follows it.
using Form = std::function<std::optional<Date>(DateScanner&, const CivilTime&)>;

std::optional<Date> atEnd(DateScanner& scanner, std::optional<Date> date) {
    return scanner.atEnd() ? date : std::nullopt;
}

std::optional<Date> withZone(DateScanner& scanner, const CivilTime& civil, bool colon) {
    std::int64_t offset = 0;
    if (!scanner.zone(colon, offset)) return std::nullopt;
    return atEnd(scanner, dateFromUTC(civil, offset));
}

// Tried in this order; the first that reads the whole text wins.
const std::array<Form, 4> forms{
    // An ISO 8601 offset with a colon, or "Z".
    [](DateScanner& s, const CivilTime& c) { return withZone(s, c, true); },
    // An offset such as +0100.
    [](DateScanner& s, const CivilTime& c) { return withZone(s, c, false); },
    // Milliseconds, then an ISO 8601 offset.
    [](DateScanner& s, const CivilTime& c) -> std::optional<Date> {
        CivilTime withFraction = c;
        if (!s.literal('.') || !s.fraction(3, withFraction.nanoseconds)) return std::nullopt;
        return withZone(s, withFraction, true);
    },
    // No zone at all: the engine's local time.
    [](DateScanner& s, const CivilTime& c) { return atEnd(s, dateFromLocal(c)); },
};

std::string_view trimmedStops(std::string_view text) {
    while (!text.empty() && text.front() == '.')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '.')
        text.remove_suffix(1);
    return text;
}

} // namespace

std::string mtpDateText(const Date& date) {
    const auto civil = civilLocal(date).value_or(civilUTC(date));
    char text[64];
    std::snprintf(text, sizeof text, "%04lld%02d%02dT%02d%02d%02d", static_cast<long long>(civil.year),
                  civil.month, civil.day, civil.hour, civil.minute, civil.second);
    return text;
}

std::optional<Date> dateFromMTP(std::string_view text) {
    // Every form begins with the civil time: it is read once, each form from where it ends.
    DateScanner civilRead(trimmedStops(text));
    CivilTime civil;
    if (!civilRead.civil(civil, 0, 'T', 0)) return std::nullopt;
    for (const auto& form : forms) {
        DateScanner scanner = civilRead;
        if (const auto date = form(scanner, civil)) return date;
    }
    return std::nullopt;
}

std::string isoDateFromMTP(std::string_view text) {
    const auto date = dateFromMTP(text);
    return date ? internetDate(*date) : std::string();
}

} // namespace pylune
