#pragma once

#include "ByteStream.h"

#include <cstddef>
#include <optional>

namespace pylune::phone {

// One bulk IN transfer of the phone, cut into packets as they are asked for. A transfer whose
// length is a whole number of packets (none included) ends with a zero-length packet, as the
// host could not tell its end otherwise. It belongs to one transaction.
class OutgoingTransfer {
public:
    // Without `zeroPacket`, a transfer of whole packets ends after its last one, as a device
    // that leaves its zero-length packet out sends it.
    explicit OutgoingTransfer(ByteStream bytes, std::uint32_t transaction = 0, bool zeroPacket = true)
        : bytes_(std::move(bytes))
        , transaction_(transaction)
        , zeroPacket_(zeroPacket) {}
    // `count` transfers of nothing, a zero-length packet each, held as one.
    static OutgoingTransfer empty(std::uint64_t count, std::uint32_t transaction);

    // The next packet of at most `packetSize` bytes, or nothing once the transfer is over.
    std::optional<Bytes> nextPacket(std::size_t packetSize);
    bool finished() const { return sent_ == bytes_.size() && ended_ && moreEmpty_ == 0; }
    bool started() const { return sent_ > 0 || ended_; }
    std::size_t heldBytes() const { return bytes_.heldBytes(); }
    std::uint32_t transaction() const { return transaction_; }
    // Nothing more of it is sent; a transfer cut after whole packets still ends with a
    // zero-length packet, so the host sees where it stopped.
    void cut() {
        bytes_ = bytes_.slice(0, sent_);
        moreEmpty_ = 0;
    }

private:
    ByteStream bytes_;
    std::uint32_t transaction_;
    bool zeroPacket_;
    std::uint64_t sent_ = 0;
    bool ended_ = false;
    std::uint64_t moreEmpty_ = 0; // transfers of nothing still to follow an empty one
};

} // namespace pylune::phone
