#pragma once

#include "cable/FaultPlan.h"
#include "cable/LinkModel.h"
#include "wire/CableMessage.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

namespace pylune::rig {

// A transfer is known by the host connection that submitted it and the tag it gave.
using TransferKey = std::pair<int, std::uint32_t>;

// One host transfer while the cable moves it.
struct Transfer {
    TransferKey key;
    std::uint32_t device = 0;
    std::uint8_t endpoint = 0; // 0: a control transfer
    std::uint8_t type = 0;     // libusb_transfer_type
    bool in = false;
    bool addZeroPacket = false;
    std::size_t length = 0;   // bytes asked for (IN) or given (OUT); control: wLength
    Bytes data;               // OUT data as it arrives from the host; IN data as it arrives from the device
    Bytes setup;              // control only
    std::size_t expected = 0; // OUT bytes the host still has to send for this transfer
    std::size_t moved = 0;    // bytes that crossed the cable
    bool zeroPacketSent = false;
    bool queued = false;              // behind another on the link when submitted: no turnaround to pay
    std::optional<Fault::Kind> fault; // struck on it once its turn comes on the endpoint
    Clock::time_point submitted;
    Clock::time_point deadline = Clock::time_point::max();
};

} // namespace pylune::rig
