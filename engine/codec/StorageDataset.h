#pragma once

#include "codec/Bytes.h"
#include "device/DeviceStorage.h"

#include <cstdint>

namespace pylune {

// The StorageInfo dataset of the storage `id` (the id asked for: the dataset holds none).
DeviceStorage decodeStorage(ByteView bytes, std::uint32_t id);

} // namespace pylune
