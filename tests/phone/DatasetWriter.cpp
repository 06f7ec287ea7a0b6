#include "DatasetWriter.h"

#include "codec/UTF16.h"

#include <algorithm>
#include <utility>

namespace pylune::phone {

void DatasetWriter::units(std::uint8_t count, std::u16string_view units, bool terminated) {
    writer_.integer(count);
    for (const char16_t unit : units)
        writer_.integer(static_cast<std::uint16_t>(unit));
    if (terminated) writer_.integer<std::uint16_t>(0);
}

std::size_t DatasetWriter::roomFor(std::size_t at) const {
    // The units that fit between the count byte's place and the end of the room.
    return *room_ > at ? (*room_ - at) / 2 : 0;
}

void DatasetWriter::string(std::string_view text) {
    // A phone may hold names longer than a string can carry; they are cut, as phones do.
    auto encoded = utf16::fromUTF8(text).value_or(u"\uFFFD");
    if (encoded.size() > 254) encoded.resize(254);
    const std::string bad = std::exchange(badFirstString_, {});
    if (bad == "surrogate") {
        units(2, u"\xD800", true);
    } else if (bad == "unterminated") {
        const std::u16string_view open = encoded.empty() ? std::u16string_view(u"A") : encoded;
        units(static_cast<std::uint8_t>(open.size()), open, false);
    } else if (bad == "early-zero") {
        units(3, std::u16string_view(u"A\0", 2), true);
    } else if (bad == "truncated") {
        units(0xFF, encoded, true);
    } else if (encoded.empty()) {
        writer_.integer<std::uint8_t>(0);
    } else if (const auto fit = room_ ? roomFor(writer_.data().size()) : encoded.size() + 1;
               fit <= encoded.size()) {
        const auto kept = std::max<std::size_t>(1, fit);
        units(static_cast<std::uint8_t>(kept), std::u16string_view(encoded).substr(0, kept), false);
    } else {
        units(static_cast<std::uint8_t>(encoded.size() + 1), encoded, true);
    }
}

} // namespace pylune::phone
