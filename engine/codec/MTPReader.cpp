#include "codec/MTPReader.h"

#include "codec/UTF16.h"

namespace pylune {

namespace {

std::string text(std::u16string units) {
    if (units.find(u'\0') != units.size() - 1)
        throw MTPError(code::Protocol, "Invalid MTP string terminator.");
    units.pop_back();
    auto text = utf16::toUTF8(units);
    if (!text) throw MTPError(code::Protocol, "Invalid UTF-16 in device filename.");
    return std::move(*text);
}

} // namespace

std::u16string MTPReader::units(std::uint8_t count) {
    std::u16string units;
    units.reserve(count);
    for (std::uint8_t i = 0; i < count; ++i)
        units.push_back(static_cast<char16_t>(integer<std::uint16_t>()));
    return units;
}

std::string MTPReader::string() {
    const auto count = integer<std::uint8_t>();
    if (count == 0) return {};
    if (remaining() < 2 * std::size_t{count}) throw MTPError(code::Protocol, "Truncated MTP string.");
    return text(units(count));
}

MTPReader::Kept MTPReader::keptString() {
    const auto count = integer<std::uint8_t>();
    if (count == 0) return {};
    if (remaining() < 2 * std::size_t{count}) throw MTPError(code::Protocol, "Truncated MTP string.");
    auto read = units(count);
    const bool cut = read.back() != 0;
    if (cut) {
        // Counted as kept: every unit is text. A cut between the two halves of a surrogate
        // pair leaves the first half, which is no text of its own.
        if (read.back() >= 0xD800 && read.back() <= 0xDBFF) read.pop_back();
        read.push_back(0);
    }
    return {text(std::move(read)), cut, cut ? count : std::uint8_t{0}};
}

std::optional<std::string> MTPReader::cutOffString() {
    if (remaining() == 0) return std::nullopt;
    const auto count = integer<std::uint8_t>();
    if (count == 0) return std::string();
    if (remaining() < 2 * std::size_t{count}) {
        offset_ = data_.size();
        return std::nullopt;
    }
    auto read = units(count);
    // Some devices cut a string to the room left in their buffer and count only what they kept.
    if (read.back() != 0) return std::nullopt;
    return text(std::move(read));
}

void MTPReader::finished() const {
    if (offset_ != data_.size()) throw MTPError(code::Protocol, "Unexpected trailing MTP data.");
}

} // namespace pylune
