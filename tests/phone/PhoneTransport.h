#pragma once

#include "VirtualPhone.h"
#include "session/BulkTransport.h"

#include <cstddef>
#include <cstdint>

namespace pylune::phone {

// A BulkTransport that carries an MTPSession's transfers to a VirtualPhone in the same
// process, with the semantics of libusb's synchronous bulk transfers: a write is cut into
// packets (zero-length packets are the caller's business, as over USB); a read gathers
// packets until its buffer is full or a short or zero-length packet ends the transfer, and
// fails with libusb's overflow when a packet does not fit what is left of the buffer. A read
// while the phone has nothing to send times out at once instead of after 15 seconds.
// It commits the transfer faults of the phone's plan (timeout-at, disconnect-at) and fails
// as USBTransport does. The phone must outlive the transport.
class PhoneTransport final : public BulkTransport {
public:
    explicit PhoneTransport(VirtualPhone& phone)
        : phone_(phone) {}

    std::size_t inputPacketSize() const override { return phone_.settings().inputPacketSize; }
    std::size_t outputPacketSize() const override { return phone_.settings().outputPacketSize; }
    Bytes read(std::size_t maxLength) override;
    void write(ByteView data) override;
    void close() noexcept override { closed_ = true; }
    // The still-image class's Cancel on the phone's control endpoint, the rest of the cut
    // transfer read and dropped, then its status.
    bool cancel(std::uint32_t id, bool incoming) noexcept override;
    // The class's Device Reset, then what the phone still had to send read and dropped.
    bool resetDevice() noexcept override;

    bool closed() const { return closed_; }
    // Reads and writes so far, failed ones included.
    std::uint64_t transfers() const { return transfers_; }

private:
    // Counts the transfer now beginning and commits its fault, if any.
    void begin();
    // Drops what the phone still sends; whether its status is then OK.
    bool readyAfterDraining();

    VirtualPhone& phone_;
    bool closed_ = false;
    bool unplugged_ = false;
    std::uint64_t transfers_ = 0;
};

} // namespace pylune::phone
