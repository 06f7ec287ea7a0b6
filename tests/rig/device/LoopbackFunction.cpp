/*
 * Echoes OUT packets back on the IN endpoint through a queue, and keeps vendor request data to
 * return it.
 */
#include "device/LoopbackFunction.h"

namespace pylune::rig {

void LoopbackFunction::receivePacket(std::uint8_t endpoint, ByteView packet) {
    if (endpoint == out_) echoes_.emplace_back(packet.begin(), packet.end());
}

std::optional<Bytes> LoopbackFunction::nextPacket(std::uint8_t endpoint) {
    if (endpoint != in_ || echoes_.empty()) return std::nullopt;
    Bytes packet = std::move(echoes_.front());
    echoes_.pop_front();
    return packet;
}

std::optional<Bytes> LoopbackFunction::control(ByteView setup, ByteView data) {
    // Bits 5–6 of bmRequestType give the request type, where 2 is vendor; bit 7 set means the data
    // stage is IN.
    const bool vendor = ((setup[0] >> 5) & 3) == 2;
    if (vendor && setup[1] == 2 && !(setup[0] & 0x80)) {
        stored_.assign(data.begin(), data.end());
        return Bytes{};
    }
    // Returns the stored bytes, which are empty until a request 2 has stored some.
    if (vendor && setup[1] == 1 && (setup[0] & 0x80)) return stored_;
    return std::nullopt;
}

} // namespace pylune::rig
