#pragma once

#include "libusb/StandIn.h"

namespace pylune::rig {

// A descriptor's 16-bit field at `at`, which USB keeps little-endian.
inline std::uint16_t little16(const Bytes& raw, std::size_t at) {
    return static_cast<std::uint16_t>(raw[at] | (raw[at + 1] << 8));
}

// Parses a whole configuration descriptor as it travels on the wire into libusb's tree:
// interfaces grouped by number with their alternate settings in order, endpoints under
// their setting, and every other descriptor kept as the `extra` bytes of the level it follows.
// Null when the bytes are malformed.
libusb_config_descriptor* parseConfiguration(const Bytes& raw);
void freeConfiguration(libusb_config_descriptor* config);

} // namespace pylune::rig
