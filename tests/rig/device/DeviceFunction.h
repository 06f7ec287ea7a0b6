#pragma once

#include "wire/CableMessage.h"

#include <cstdint>
#include <optional>

namespace pylune::rig {

// What a device does with the packets the cable brings: the device side's behaviour
// behind its descriptors.
class DeviceFunction {
public:
    virtual ~DeviceFunction() = default;

    // One packet from the host on an OUT endpoint (empty: a zero-length packet).
    virtual void receivePacket(std::uint8_t endpoint, ByteView packet) = 0;
    // The next packet for the host on an IN endpoint, or nothing to send now.
    virtual std::optional<Bytes> nextPacket(std::uint8_t endpoint) = 0;
    // A class or vendor control request: the IN data (or empty for OUT), nothing to stall.
    virtual std::optional<Bytes> control(ByteView setup, ByteView data) = 0;
    // The host reset the device: whatever was in flight is gone.
    virtual void reset() {}
    // An endpoint halted (by the bus's faults) or cleared by the host.
    virtual void halted(std::uint8_t /*endpoint*/, bool /*halted*/) {}
};

} // namespace pylune::rig
