#pragma once

#include "wire/DeviceDeclaration.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pylune::rig {

// What a gadget's configfs folder would add around a FunctionFS function: the device
// descriptor's identity and its three strings.
struct GadgetIdentity {
    std::uint16_t vendor = 0x1D6B;
    std::uint16_t product = 0x0100;
    std::uint16_t release = 0x0100;
    std::string manufacturer = "Pylune";
    std::string productName = "Rig Phone";
    std::string serial = "RIG0001";
    bool superSpeed = false; // take the function's SuperSpeed descriptors when it has them
};

// A function's descriptors as the device presents them: the declaration for the cable and,
// in FunctionFS order (ep1, ep2, …), the endpoint addresses of the chosen speed.
struct GadgetFunction {
    DeviceDeclaration declaration;
    std::vector<std::uint8_t> endpoints;
    std::vector<std::size_t> packetSizes;
};

// Builds the device from the two blobs a FunctionFS function writes to ep0 (descriptors,
// then strings); nothing when either is malformed. The function's string ids are moved past
// the three device strings, as the composite framework does.
std::optional<GadgetFunction> buildGadget(const Bytes& descriptors, const Bytes& strings,
                                          const GadgetIdentity& identity);

} // namespace pylune::rig
