#pragma once

#include "device/DeviceFunction.h"

#include <deque>

namespace pylune::rig {

// Sends back on its bulk IN endpoint every packet it receives on its bulk OUT endpoint,
// unchanged and in order, zero-length packets included: a host's OUT transfer returns as the
// same packets, so transfer boundaries can be checked from the host. Vendor request 1 (IN)
// answers with the last vendor request 2 (OUT) data.
class LoopbackFunction : public DeviceFunction {
public:
    LoopbackFunction(std::uint8_t out, std::uint8_t in)
        : out_(out)
        , in_(in) {}

    void receivePacket(std::uint8_t endpoint, ByteView packet) override;
    std::optional<Bytes> nextPacket(std::uint8_t endpoint) override;
    std::optional<Bytes> control(ByteView setup, ByteView data) override;
    void reset() override { echoes_.clear(); }

private:
    std::uint8_t out_;
    std::uint8_t in_;
    std::deque<Bytes> echoes_;
    Bytes stored_;
};

} // namespace pylune::rig
