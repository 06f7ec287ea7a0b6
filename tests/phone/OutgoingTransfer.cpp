#include "OutgoingTransfer.h"

#include <algorithm>

namespace pylune::phone {

std::optional<Bytes> OutgoingTransfer::nextPacket(std::size_t packetSize) {
    if (sent_ < bytes_.size()) {
        Bytes packet(static_cast<std::size_t>(std::min<std::uint64_t>(packetSize, bytes_.size() - sent_)));
        bytes_.read(sent_, packet);
        sent_ += packet.size();
        ended_ = packet.size() < packetSize;
        return packet;
    }
    if (ended_) return std::nullopt;
    ended_ = true;
    return Bytes{};
}

} // namespace pylune::phone
