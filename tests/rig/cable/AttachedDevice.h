#pragma once

#include "cable/Transfer.h"
#include "wire/DeviceDeclaration.h"
#include "wire/PacketRun.h"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>

namespace pylune::rig {

// One endpoint of a device as the cable sees it, with the device side's socket for it.
struct EndpointState {
    int connection = -1;           // the device side's socket for this endpoint, -1 before it joins
    std::deque<TransferKey> queue; // host transfers in the order they were submitted
    std::uint64_t outCredit = 0;   // OUT packets the device side will take now
    std::uint64_t inGranted = 0;   // IN packets the host side has allowed so far
    std::uint64_t inReceived = 0;  // IN packets the device side has sent so far
    PacketQueue waiting;           // IN packets sent ahead of a host transfer
    bool halted = false;
    bool still = false; // after a time-out fault: the device moves nothing here until woken
};

// What the descriptors of the current configuration say about an endpoint.
struct EndpointShape {
    std::uint8_t type = 0; // 2 bulk, 3 interrupt
    std::size_t packetSize = 0;
    std::uint8_t interface = 0;
};

struct DeviceStats {
    std::uint64_t opens = 0, setConfiguration = 0, claims = 0, releases = 0, setAltSetting = 0, clearHalt = 0,
                  resets = 0, controlTransfers = 0, transfers = 0, bytesToDevice = 0, bytesToHost = 0;
};

// A device side plugged into the cable: its declaration and the state a host changes.
struct AttachedDevice {
    std::uint32_t id = 0; // also its port
    DeviceDeclaration declaration;
    int control = -1;    // the device side's ep0 socket
    bool pulled = false; // unplugged: kept only for its statistics
    std::uint8_t configuration = 0;
    std::map<std::uint8_t, std::uint8_t> alternates;      // interface → alternate setting
    std::map<std::uint8_t, int> claims;                   // interface → host connection
    std::map<std::uint8_t, EndpointState> endpoints;      // by address
    std::map<std::uint32_t, TransferKey> controlInFlight; // Setup tag → host transfer
    std::uint32_t nextSetupTag = 1;
    std::uint64_t bulkBytes = 0; // both ways, for byte-triggered faults
    Link link{*LinkModel::named("none")};
    DeviceStats stats;
    bool silent = false; // a silent fault struck: nothing moves on its bulk pipe, nor to its class

    // The endpoints of the current configuration and alternate settings (read from the
    // descriptors again only when those changed: the cable asks for every packet run).
    const std::map<std::uint8_t, EndpointShape>& activeEndpoints() const;
    // Every endpoint address any configuration declares.
    std::map<std::uint8_t, EndpointShape> declaredEndpoints() const;
    std::optional<Bytes> configurationWithValue(std::uint8_t value) const;
    bool hasInterface(std::uint8_t interface) const;
    bool hasAlternate(std::uint8_t interface, std::uint8_t alternate) const;

private:
    struct ActiveEndpoints {
        std::uint8_t configuration = 0;
        std::map<std::uint8_t, std::uint8_t> alternates;
        std::map<std::uint8_t, EndpointShape> endpoints;
    };
    mutable std::optional<ActiveEndpoints> active_;
};

} // namespace pylune::rig
