#include "device/ByteString.h"

#include <array>
#include <charconv>
#include <cmath>
#include <iterator>

namespace pylune {
namespace {

struct Unit {
    const char* name;
    int decimals;
};

// Larger units show more decimals, as a file browser's size column does.
constexpr std::array units{Unit{"KB", 0}, Unit{"MB", 1}, Unit{"GB", 2},
                           Unit{"TB", 2}, Unit{"PB", 2}, Unit{"EB", 2}};

std::string withoutTrailingZeros(std::string number) {
    if (number.find('.') == std::string::npos) return number;
    while (number.back() == '0')
        number.pop_back();
    if (number.back() == '.') number.pop_back();
    return number;
}

} // namespace

std::string byteString(std::int64_t bytes) {
    if (bytes == 0) return "Zero KB";
    const std::string sign = bytes < 0 ? "-" : "";
    const double magnitude = std::fabs(static_cast<double>(bytes));
    if (magnitude < 1000) {
        const auto count = static_cast<long long>(magnitude);
        return sign + std::to_string(count) + (count == 1 ? " byte" : " bytes");
    }
    double scaled = magnitude / 1000;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const double factor = std::pow(10.0, units[i].decimals);
        const double rounded = std::round(scaled * factor) / factor;
        if (rounded < 1000 || i + 1 == units.size()) {
            // Not printf: under a locale with a decimal comma (the application sets the user's)
            // it writes "1,50", which the trimming below does not recognise.
            char text[64];
            const auto written = std::to_chars(std::begin(text), std::end(text), rounded,
                                               std::chars_format::fixed, units[i].decimals);
            return sign + withoutTrailingZeros(std::string(text, written.ptr)) + " " + units[i].name;
        }
        scaled /= 1000;
    }
    return {};
}

} // namespace pylune
