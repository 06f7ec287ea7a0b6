#pragma once

#include "codec/Bytes.h"

#include <cstddef>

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
};

} // namespace pylune
