#pragma once

#include "codec/Bytes.h"

#include <cstddef>
#include <cstdint>

namespace pylune {

// The raw pipe to the phone: one call is one USB transfer. Implemented over libusb by
// USBTransport and, in tests, by the virtual phone.
class BulkTransport {
public:
    virtual ~BulkTransport() = default;

    // Maximum packet sizes of the bulk IN and OUT pipes (64, 512 or 1024 over USB).
    virtual std::size_t inputPacketSize() const = 0;
    virtual std::size_t outputPacketSize() const = 0;

    // One transfer from the device of at most `maxLength` bytes: exactly what arrived,
    // possibly nothing (a zero-length packet).
    virtual Bytes read(std::size_t maxLength) = 0;
    // One transfer of all of `data`; empty data sends a zero-length packet. Fails rather
    // than send part of it.
    virtual void write(ByteView data) = 0;
    // Releases the device; may be called any number of times. Later reads and writes fail.
    virtual void close() noexcept = 0;

    // The ways back into step that the USB still-image class gives a host. A pipe without
    // them (the defaults) knows no way back: a transaction broken off ends the connection.

    // Asks the device to drop transaction `id`, whose data phase this side cannot finish,
    // and waits for it to end that phase (what it still sends of incoming data is read and
    // discarded) and to be ready again. True when it is ready for the next transaction.
    virtual bool cancel(std::uint32_t /*id*/, bool /*incoming*/) noexcept { return false; }
    // Brings the pipe into a known state before a connection's first transaction, whatever
    // an earlier program left half done on it. Fails only when the device cannot be reached.
    virtual void synchronize() {}
    // Resets the device as replugging it would, for a device still out of step after
    // `synchronize`.
    virtual void reset() {}
};

} // namespace pylune
