/*
 * Makes, parses and prints 128-bit identifiers. random fills all 16 bytes from the system source,
 * then stamps the version and variant bits. parse and text convert between the bytes and the
 * dashed 36-character form; parse accepts either case, and text writes upper case.
 */
#include "wire/UUID.h"

#include "system/SystemRandom.h"

namespace pylune {
namespace {

constexpr bool isDash(std::size_t position) {
    return position == 8 || position == 13 || position == 18 || position == 23;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

} // namespace

UUID UUID::random() {
    UUID id;
    fillRandom(id.bytes.data(), id.bytes.size());
    // The top nibble of byte 6 becomes 4 and the top two bits of byte 8 become 10, so 0xFF becomes
    // 0x4F and 0xBF.
    id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);
    id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);
    return id;
}

std::optional<UUID> UUID::parse(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    UUID id;
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isDash(i)) {
            if (text[i] != '-') return std::nullopt;
            continue;
        }
        const int value = hexValue(text[i]);
        if (value < 0) return std::nullopt;
        auto& byte = id.bytes[nibble / 2];
        // An even nibble sets the high half and clears the low half; an odd one ORs into the low
        // half, so "4f" gives 0x40, then 0x4F.
        byte = static_cast<std::uint8_t>(nibble % 2 == 0 ? value << 4 : byte | value);
        ++nibble;
    }
    return id;
}

std::string UUID::text() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0F];
    }
    return out;
}

} // namespace pylune
