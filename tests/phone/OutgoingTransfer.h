#pragma once

#include "ByteStream.h"

#include <cstddef>
#include <optional>

namespace pylune::phone {

// One bulk IN transfer of the phone, cut into packets as they are asked for. A transfer whose
// length is a whole number of packets (none included) ends with a zero-length packet, as the
// host could not tell its end otherwise.
class OutgoingTransfer {
public:
    explicit OutgoingTransfer(ByteStream bytes)
        : bytes_(std::move(bytes)) {}

    // The next packet of at most `packetSize` bytes, or nothing once the transfer is over.
    std::optional<Bytes> nextPacket(std::size_t packetSize);
    bool finished() const { return sent_ == bytes_.size() && ended_; }
    std::size_t heldBytes() const { return bytes_.heldBytes(); }

private:
    ByteStream bytes_;
    std::uint64_t sent_ = 0;
    bool ended_ = false;
};

} // namespace pylune::phone
