#pragma once

#include "VirtualPhone.h"
#include "device/DeviceFunction.h"

#include <filesystem>

namespace pylune::rig {

// The virtual phone behind the cable: its bulk OUT and IN endpoints carry the phone's
// packets and its class requests reach the phone; the interrupt endpoint is quiet.
class PhoneFunction : public DeviceFunction {
public:
    PhoneFunction(phone::VirtualPhone& phone, std::uint8_t out, std::uint8_t in)
        : phone_(phone)
        , out_(out)
        , in_(in) {}

    void receivePacket(std::uint8_t endpoint, ByteView packet) override;
    std::optional<Bytes> nextPacket(std::uint8_t endpoint) override;
    std::optional<Bytes> control(ByteView setup, ByteView data) override;
    void reset() override { phone_.reset(); }
    void halted(std::uint8_t endpoint, bool halted) override { phone_.endpointHalted(endpoint, halted); }

private:
    phone::VirtualPhone& phone_;
    std::uint8_t out_;
    std::uint8_t in_;
};

// Gives the phone one storage, "Internal storage", holding a copy of `folder` (when given):
// its files byte for byte and its folders, in name order. Later changes stay on the phone.
void furnish(phone::VirtualPhone& phone, const std::filesystem::path& folder);

} // namespace pylune::rig
