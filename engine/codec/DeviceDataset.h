#pragma once

#include "codec/Bytes.h"
#include "device/DeviceInfo.h"

#include <cstdint>
#include <set>

namespace pylune {

// The DeviceInfo dataset: who the device is and which operations it supports.
struct DeviceDataset {
    DeviceInfo info; // all four texts present, an empty MTP string giving an empty text
    std::set<std::uint16_t> operations;

    explicit DeviceDataset(ByteView bytes);
};

} // namespace pylune
