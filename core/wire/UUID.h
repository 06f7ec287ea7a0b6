#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pylune {

// A 128-bit identifier; compared as a value, written as upper-case 8-4-4-4-12 text.
struct UUID {
    std::array<std::uint8_t, 16> bytes{};

    // Version 4, from the kernel's random source.
    static UUID random();
    // The 36-character text form, hexadecimal digits in either case.
    static std::optional<UUID> parse(std::string_view text);
    std::string text() const;

    friend bool operator==(const UUID&, const UUID&) = default;
};

} // namespace pylune
