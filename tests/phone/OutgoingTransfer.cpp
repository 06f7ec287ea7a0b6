/*
 * Hands out one transfer's packets on demand: data packets from sent_ onward, a closing
 * zero-length packet when one is needed, then any extra empty transfers made by empty().
 */
#include "OutgoingTransfer.h"

#include <algorithm>

namespace pylune::phone {

OutgoingTransfer OutgoingTransfer::empty(std::uint64_t count, std::uint32_t transaction) {
    OutgoingTransfer transfer(ByteStream(), transaction);
    transfer.moreEmpty_ = count > 0 ? count - 1 : 0;
    transfer.ended_ = count == 0;
    return transfer;
}

std::optional<Bytes> OutgoingTransfer::nextPacket(std::size_t packetSize) {
    if (ended_ && moreEmpty_ > 0) {
        --moreEmpty_;
        return Bytes{};
    }
    if (sent_ < bytes_.size()) {
        Bytes packet(static_cast<std::size_t>(std::min<std::uint64_t>(packetSize, bytes_.size() - sent_)));
        bytes_.read(sent_, packet);
        sent_ += packet.size();
        // For example, 128 bytes in 64-byte packets give two full packets, then a zero-length one
        // from the final branch. 100 bytes end at the 36-byte packet.
        ended_ = packet.size() < packetSize || (!zeroPacket_ && sent_ == bytes_.size());
        return packet;
    }
    if (ended_) return std::nullopt;
    ended_ = true;
    return Bytes{};
}

} // namespace pylune::phone
