#include "codec/MTPReader.h"

#include "codec/UTF16.h"

namespace pylune {

std::string MTPReader::string() {
    const auto count = integer<std::uint8_t>();
    if (count == 0) return {};
    if (remaining() < 2 * std::size_t{count}) throw MTPError(code::Protocol, "Truncated MTP string.");
    std::u16string units;
    units.reserve(count);
    for (std::uint8_t i = 0; i < count; ++i)
        units.push_back(static_cast<char16_t>(integer<std::uint16_t>()));
    if (units.back() != 0 || units.find(u'\0') != units.size() - 1)
        throw MTPError(code::Protocol, "Invalid MTP string terminator.");
    units.pop_back();
    auto text = utf16::toUTF8(units);
    if (!text) throw MTPError(code::Protocol, "Invalid UTF-16 in device filename.");
    return std::move(*text);
}

void MTPReader::finished() const {
    if (offset_ != data_.size()) throw MTPError(code::Protocol, "Unexpected trailing MTP data.");
}

} // namespace pylune
