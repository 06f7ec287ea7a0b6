#pragma once

#include "time/Date.h"

#include <cstdint>
#include <string_view>

namespace pylune {

// A strict reader of fixed date patterns: each step either consumes exactly what it asks
// for or fails, and nothing is skipped.
class DateScanner {
public:
    explicit DateScanner(std::string_view text)
        : text_(text) {}

    // Exactly `count` ASCII digits.
    bool digits(int count, int& value);
    bool digits(int count, std::int64_t& value);
    bool literal(char c);
    // One to `maxDigits` digits after a decimal point already consumed.
    bool fraction(int maxDigits, std::int32_t& nanoseconds);
    // "Z" or ±HH:MM (colonRequired) / ±HHMM (otherwise), as seconds east of UTC.
    bool zone(bool colonRequired, std::int64_t& offsetSeconds);
    bool atEnd() const { return at_ == text_.size(); }

    // yyyy MM dd with `dateSeparator` between fields (0 for none), then `middle`, then
    // HH mm ss with `timeSeparator` between fields (0 for none).
    bool civil(CivilTime& civil, char dateSeparator, char middle, char timeSeparator);

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

} // namespace pylune
