#pragma once

#include "FaultPlan.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace pylune::phone {

// How a virtual phone presents itself and behaves on the wire.
struct PhoneSettings {
    // Maximum packet sizes of its bulk IN and OUT endpoints: 64, 512 or 1024.
    std::size_t inputPacketSize = 512;
    std::size_t outputPacketSize = 512;
    // Sends each data container's 12-byte header as a transfer of its own, as some phones do.
    bool separateHeader = false;

    std::string manufacturer = "Pylune";
    std::string model = "Virtual Phone";
    std::string deviceVersion = "1.0";
    std::string serialNumber = "VP-0001";

    // The ParentObject an object in a storage root reports: 0 or 0xFFFFFFFF, as phones differ.
    std::uint32_t rootParent = 0;
    // Uploads are kept byte for byte up to this size; larger ones only as the content pattern
    // (seed 0) when they follow it, else as their size.
    std::size_t uploadMemoryLimit = 16 << 20;

    FaultPlan faults;
};

} // namespace pylune::phone
