#pragma once

#include "device/DeviceFunction.h"
#include "wire/DeviceDeclaration.h"

#include <map>
#include <string>

namespace pylune::rig {

// Plugs one device into the cable: declares it on an ep0 socket, opens a socket for each of
// its endpoints, and runs its function: OUT packets in (always ready for more), IN packets
// out as the host asks for them, class and vendor control requests answered.
class DeviceSide {
public:
    DeviceSide(const std::string& cableSocket, unsigned port, const DeviceDeclaration& declaration,
               DeviceFunction& function);
    ~DeviceSide();
    DeviceSide(const DeviceSide&) = delete;
    DeviceSide& operator=(const DeviceSide&) = delete;

    // Runs until the cable hangs up (the cable was pulled or stopped) or SIGTERM.
    void run();

private:
    void produce(std::uint8_t endpoint);
    void take(std::uint8_t address, int fd, const Message& message);
    // Takes every OUT packet already waiting; false when the cable hung up.
    bool catchUp();

    DeviceFunction& function_;
    int control_ = -1;
    std::map<std::uint8_t, int> endpoints_;        // by address
    std::map<std::uint8_t, std::uint64_t> credit_; // IN packets the host will take now
};

} // namespace pylune::rig
