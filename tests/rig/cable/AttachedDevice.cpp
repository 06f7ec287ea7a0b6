/*
 * Reads a device's configuration descriptors, kept as raw USB bytes, to answer which endpoints,
 * interfaces and alternate settings it offers. A walker steps from one descriptor to the next by
 * each one's length byte. endpointsOf tracks the interface descriptor (type 4) it last passed and
 * records the endpoint descriptors (type 5) that follow it when that interface and alternate are
 * wanted. activeEndpoints caches its map together with the configuration and alternates it was
 * built from, and builds it again only when either of them differs.
 */
#include "cable/AttachedDevice.h"

#include <functional>

namespace pylune::rig {

namespace {

// Calls `visit(interface, alternate, descriptor bytes at)` for each interface and endpoint
// descriptor of a configuration, in order.
void walk(const Bytes& raw, const std::function<void(std::size_t)>& visit) {
    // A configuration descriptor alone is 9 bytes, so shorter input visits nothing.
    if (raw.size() < 9) return;
    // Starts at raw[0], the configuration descriptor's own length, so the descriptor after it
    // comes first. The walk stops where fewer than 2 bytes remain, a length byte is below 2 (0
    // would never advance), or a descriptor runs past the end. Example: 9 + 9 + 7 bytes visits 9
    // and 18, then stops at 25.
    for (std::size_t at = raw[0]; at + 2 <= raw.size() && raw[at] >= 2 && at + raw[at] <= raw.size();
         at += raw[at])
        visit(at);
}

std::map<std::uint8_t, EndpointShape>
endpointsOf(const Bytes& raw, const std::function<bool(std::uint8_t, std::uint8_t)>& wanted) {
    std::map<std::uint8_t, EndpointShape> found;
    bool inWanted = false;
    std::uint8_t interface = 0;
    walk(raw, [&](std::size_t at) {
        // Interface descriptor: byte 2 is its number and byte 3 its alternate; the endpoints that
        // follow belong to it.
        if (raw[at + 1] == 4 && raw[at] >= 9) {
            interface = raw[at + 2];
            inWanted = wanted(interface, raw[at + 3]);
        } else if (raw[at + 1] == 5 && raw[at] >= 7 && inWanted) {
            // wMaxPacketSize is little-endian at bytes 4 and 5, and only its low 11 bits are kept.
            // Example: 0x00 0x02 gives 512.
            const auto size = static_cast<std::size_t>((raw[at + 4] | (raw[at + 5] << 8)) & 0x7FF);
            // Keyed by endpoint address, so a later descriptor with the same address overwrites
            // the earlier one. The low 2 bits of bmAttributes give the transfer type.
            found[raw[at + 2]] = {static_cast<std::uint8_t>(raw[at + 3] & 3), size, interface};
        }
    });
    return found;
}

} // namespace

std::optional<Bytes> AttachedDevice::configurationWithValue(std::uint8_t value) const {
    for (const Bytes& raw : declaration.configurations)
        if (raw.size() >= 9 && raw[5] == value) return raw;
    return std::nullopt;
}

const std::map<std::uint8_t, EndpointShape>& AttachedDevice::activeEndpoints() const {
    // Cache hit: nothing changed since the last build.
    if (active_ && active_->configuration == configuration && active_->alternates == alternates)
        return active_->endpoints;
    const auto raw = configurationWithValue(configuration);
    // The cache is stored even when no configuration matches, such as value 0, so an unconfigured
    // device gets an empty map.
    active_ = ActiveEndpoints{configuration, alternates, {}};
    if (raw)
        active_->endpoints = endpointsOf(*raw, [this](std::uint8_t interface, std::uint8_t alternate) {
            const auto chosen = alternates.find(interface);
            // An interface with no entry in alternates counts as using setting 0.
            return alternate == (chosen == alternates.end() ? 0 : chosen->second);
        });
    return active_->endpoints;
}

std::map<std::uint8_t, EndpointShape> AttachedDevice::declaredEndpoints() const {
    std::map<std::uint8_t, EndpointShape> all;
    for (const Bytes& raw : declaration.configurations)
        all.merge(endpointsOf(raw, [](std::uint8_t, std::uint8_t) { return true; }));
    return all;
}

bool AttachedDevice::hasAlternate(std::uint8_t interface, std::uint8_t alternate) const {
    const auto raw = configurationWithValue(configuration);
    bool found = false;
    if (raw)
        walk(*raw, [&](std::size_t at) {
            // Once true, found stays true for the rest of the walk.
            found = found || ((*raw)[at + 1] == 4 && (*raw)[at] >= 9 && (*raw)[at + 2] == interface &&
                              (*raw)[at + 3] == alternate);
        });
    return found;
}

bool AttachedDevice::hasInterface(std::uint8_t interface) const {
    // An interface exists in the current configuration only if it has alternate setting 0.
    return hasAlternate(interface, 0);
}

} // namespace pylune::rig
