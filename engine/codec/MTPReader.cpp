#include "codec/MTPReader.h"

#include "codec/UTF16.h"

#include <bit>
#include <cstring>

namespace pylune {

namespace {

[[noreturn]] void misplacedTerminator() {
    throw MTPError(code::Protocol, "Invalid MTP string terminator.");
}

[[noreturn]] void notUTF16() {
    throw MTPError(code::Protocol, "Invalid UTF-16 in device filename.");
}

// A string's units hold the terminating zero last, and no other zero.
std::u16string_view withoutTerminator(std::u16string_view units) {
    if (units.empty() || units.back() != 0) misplacedTerminator();
    return units.substr(0, units.size() - 1);
}

std::string text(std::u16string_view units) {
    const auto body = withoutTerminator(units);
    auto text = utf16::toUTF8(body);
    // A zero inside is looked for in the text made, where it is quickest found; it fails the
    // string as a misplaced terminator, whatever else is wrong with it.
    if (!text) {
        if (body.find(u'\0') != std::u16string_view::npos) misplacedTerminator();
        notUTF16();
    }
    if (text->find('\0') != std::string::npos) misplacedTerminator();
    return std::move(*text);
}

} // namespace

std::u16string MTPReader::units(std::uint8_t count) {
    std::u16string units(count, u'\0');
    for (auto& unit : units)
        unit = static_cast<char16_t>(integer<std::uint16_t>());
    return units;
}

std::u16string_view MTPReader::units(std::uint8_t count, std::array<char16_t, 255>& room) {
    if (remaining() < 2 * std::size_t{count}) throw MTPError(code::Protocol, "Truncated MTP string.");
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(room.data(), data_.data() + offset_, 2 * std::size_t{count});
        offset_ += 2 * std::size_t{count};
    } else {
        for (std::size_t i = 0; i < count; ++i, offset_ += 2)
            room[i] = static_cast<char16_t>(data_[offset_] | (data_[offset_ + 1] << 8));
    }
    return {room.data(), count};
}

std::string MTPReader::string() {
    const auto count = integer<std::uint8_t>();
    if (count == 0) return {};
    return stringUnits(count);
}

std::string MTPReader::stringUnits(std::uint8_t count) {
    // Read in place: a folder's property list holds several strings for each of its items.
    std::array<char16_t, 255> room;
    return text(units(count, room));
}

void MTPReader::checkStringUnits(std::uint8_t count) {
    std::array<char16_t, 255> room;
    const auto body = withoutTerminator(units(count, room));
    if (body.find(u'\0') != std::u16string_view::npos) misplacedTerminator();
    if (!utf16::wellFormed(body)) notUTF16();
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
