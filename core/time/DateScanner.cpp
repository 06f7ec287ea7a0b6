/*
 * Reads fixed date-time patterns from a cursor that only moves forward, with each step either
 * matching exactly and advancing or failing. civil() chains these steps into one full date and
 * time, and it succeeds only when the result is also a real calendar moment.
 */
#include "time/DateScanner.h"

namespace pylune {

bool DateScanner::digits(int count, std::int64_t& value) {
    // at_ never passes the end, so this subtraction cannot wrap. Too few bytes left fails before
    // any byte is read, and a non-digit fails with the cursor still unmoved.
    if (text_.size() - at_ < static_cast<std::size_t>(count)) return false;
    std::int64_t result = 0;
    for (int i = 0; i < count; ++i) {
        const char c = text_[at_ + static_cast<std::size_t>(i)];
        if (c < '0' || c > '9') return false;
        result = result * 10 + (c - '0');
    }
    at_ += static_cast<std::size_t>(count);
    value = result;
    return true;
}

bool DateScanner::digits(int count, int& value) {
    std::int64_t wide = 0;
    if (!digits(count, wide)) return false;
    value = static_cast<int>(wide);
    return true;
}

bool DateScanner::literal(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
}

bool DateScanner::fraction(int maxDigits, std::int32_t& nanoseconds) {
    std::int32_t value = 0;
    int count = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
        if (count == maxDigits) return false;
        // Digits past the ninth still count toward maxDigits but no longer change the value. The
        // digits kept are then scaled to nanoseconds, so "5" gives 500,000,000.
        if (count < 9) value = value * 10 + (text_[at_] - '0');
        ++count;
        ++at_;
    }
    if (count == 0) return false;
    for (int i = count; i < 9; ++i)
        value *= 10;
    nanoseconds = value;
    return true;
}

bool DateScanner::zone(bool colonRequired, std::int64_t& offsetSeconds) {
    if (literal('Z')) {
        offsetSeconds = 0;
        return true;
    }
    int sign = 0;
    if (literal('+'))
        sign = 1;
    else if (literal('-'))
        sign = -1;
    else
        return false;
    int hours = 0;
    int minutes = 0;
    if (!digits(2, hours)) return false;
    if (colonRequired && !literal(':')) return false;
    if (!digits(2, minutes) || hours > 23 || minutes > 59) return false;
    // For example, "-05:30" gives -1 × (5 × 3600 + 30 × 60) = -19800.
    offsetSeconds = sign * (hours * 3600 + minutes * 60);
    return true;
}

bool DateScanner::civil(CivilTime& civil, char dateSeparator, char middle, char timeSeparator) {
    // A separator of 0 consumes nothing. valid() runs last, so "2023-02-30T10:00:00" scans
    // completely yet still fails.
    const auto separator = [this](char c) { return c == 0 || literal(c); };
    return digits(4, civil.year) && separator(dateSeparator) && digits(2, civil.month) &&
           separator(dateSeparator) && digits(2, civil.day) && literal(middle) && digits(2, civil.hour) &&
           separator(timeSeparator) && digits(2, civil.minute) && separator(timeSeparator) &&
           digits(2, civil.second) && civil.valid();
}

} // namespace pylune
