#pragma once

#include "codec/Bytes.h"
#include "session/BulkTransport.h"
#include "session/Operation.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace pylune {

// MTP transactions over a bulk pipe: the command container, a data phase in either direction
// and the response, numbered and checked. A transaction that fails in a way that leaves the
// device's state unknown makes the session invalid for good and closes the transport; a
// failure response of the device (a ResponseFailure) usually leaves it valid.
class MTPSession {
public:
    // Object data moves in pieces of at most this many bytes, never whole.
    static constexpr std::size_t pieceSize = 16384;
    // The most that `get` gathers into one buffer.
    static constexpr std::uint64_t metadataLimit = 0x2000000;

    explicit MTPSession(std::unique_ptr<BulkTransport> transport);

    // Opens the MTP session on the device; does nothing when it is open already.
    void open();

    // A transaction without a data phase; the response parameters.
    Parameters command(Operation operation, const Parameters& parameters = {});
    // A transaction whose data phase comes from the device, gathered whole (at most 32 MiB).
    Bytes get(Operation operation, const Parameters& parameters = {});
    // A transaction whose data phase comes from the device, handed to `sink` piece by piece.
    // With an `expected` size the device must send exactly that many bytes.
    void receive(Operation operation, const Parameters& parameters, std::optional<std::uint64_t> expected,
                 const std::function<void(ByteView)>& sink);
    // A transaction that sends `data` as its data phase; the response parameters.
    Parameters send(Operation operation, const Parameters& parameters, ByteView data);
    // A transaction that sends exactly `size` bytes pulled from `source`, which fills up to
    // `into.size()` bytes and returns how many it wrote; anything short of what was asked
    // fails the transaction.
    Parameters send(Operation operation, const Parameters& parameters, std::uint64_t size,
                    const std::function<std::size_t(std::span<std::uint8_t> into)>& source);

    bool valid() const { return valid_; }
    bool opened() const { return opened_; }
    // Set once the device has sent a data container's header in a packet of its own; the
    // session then sends its headers the same way.
    bool separateHeader() const { return separateHeader_; }

    // The engine's close: the session is neither open nor usable afterwards. The transport is
    // left to the caller.
    void markClosed();
    BulkTransport& transport() { return *transport_; }

private:
    template <typename Body>
    Parameters transaction(Operation operation, const Parameters& parameters, Body&& body);
    void invalidate() noexcept;
    Bytes firstPacket();
    Parameters parseResponse(ByteView packet, std::uint32_t id) const;
    Parameters readResponse(std::uint32_t id);

    std::unique_ptr<BulkTransport> transport_;
    std::uint32_t nextID_ = 0;
    bool opened_ = false;
    bool valid_ = true;
    bool active_ = false;
    bool separateHeader_ = false;
};

} // namespace pylune
