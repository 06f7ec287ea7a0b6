#pragma once

#include "codec/Bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace pylune {

// The first 12 bytes of every MTP USB container.
struct ContainerHeader {
    static constexpr std::size_t size = 12;
    static constexpr std::uint16_t command = 1;
    static constexpr std::uint16_t data = 2;
    static constexpr std::uint16_t response = 3;
    static constexpr std::uint16_t event = 4;
    // A data container too long for the length field says so with this value.
    static constexpr std::uint32_t unstatedLength = 0xFFFFFFFF;

    std::uint32_t length = 0; // the whole container, header included
    std::uint16_t type = 0;
    std::uint16_t code = 0; // operation or response code
    std::uint32_t transactionID = 0;

    // Reads the first 12 bytes of `container`; what follows them is not looked at.
    static ContainerHeader read(ByteView container);
    std::array<std::uint8_t, size> encoded() const;

    friend bool operator==(const ContainerHeader&, const ContainerHeader&) = default;
};

} // namespace pylune
