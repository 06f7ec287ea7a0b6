#pragma once

#include "libusb/StandIn.h"

namespace pylune::rig {

// Parses a whole configuration descriptor as it travels on the wire into libusb's tree:
// interfaces grouped by number with their alternate settings in order, endpoints under
// their setting, and every other descriptor kept as the `extra` bytes of the level it follows.
// Null when the bytes are malformed.
libusb_config_descriptor* parseConfiguration(const Bytes& raw);
void freeConfiguration(libusb_config_descriptor* config);

} // namespace pylune::rig
