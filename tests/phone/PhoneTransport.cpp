/*
 * Moves bytes between a session and a VirtualPhone by asking it for packets or handing packets to
 * it, one at a time. Every read and write first passes begin, which counts the transfer and
 * applies the phone's planned timeout or disconnect. cancel and resetDevice skip begin: they use
 * the phone's class requests and then drain whatever it still queues.
 */
#include "PhoneTransport.h"

#include "codec/MTPWriter.h"
#include "usb/USBError.h"

#include <algorithm>
#include <cstring>
#include <libusb.h>

namespace pylune::phone {

void PhoneTransport::begin() {
    // This is checked before counting, so attempts on a closed transport leave transfers_
    // unchanged.
    if (closed_) throw usbClosedError();
    ++transfers_;
    const auto& faults = phone_.settings().faults;
    // unplugged_ is never cleared, so every later transfer fails too.
    if (faults.disconnectAt() == transfers_) unplugged_ = true;
    if (unplugged_) throw transferError(LIBUSB_ERROR_NO_DEVICE);
    if (faults.timeoutAt() == transfers_) throw transferError(LIBUSB_ERROR_TIMEOUT);
}

Bytes PhoneTransport::read(std::size_t maxLength) {
    begin();
    const std::size_t packetSize = inputPacketSize();
    Bytes data;
    data.reserve(std::min<std::size_t>(maxLength, 1 << 20));
    for (;;) {
        auto packet = phone_.nextPacket();
        // Nothing more will come: over USB the transfer would wait for its time-out, and the
        // bytes already received are lost with it.
        if (!packet) throw transferError(LIBUSB_ERROR_TIMEOUT);
        // The packet has already been taken from the phone, so on overflow both it and the bytes
        // gathered so far are lost.
        if (packet->size() > maxLength - data.size()) throw transferError(LIBUSB_ERROR_OVERFLOW);
        if (!packet->empty()) {
            const auto at = data.size();
            data.resize(at + packet->size());
            std::memcpy(data.data() + at, packet->data(), packet->size());
        }
        if (packet->size() < packetSize || data.size() == maxLength) return data;
    }
}

void PhoneTransport::write(ByteView data) {
    begin();
    const std::size_t packetSize = outputPacketSize();
    // An empty write is a single zero-length packet, the caller's way to end a transfer of whole
    // packets.
    if (data.empty()) {
        phone_.receivePacket({});
        return;
    }
    for (std::size_t at = 0; at < data.size(); at += packetSize)
        phone_.receivePacket(data.subspan(at, std::min(packetSize, data.size() - at)));
}

bool PhoneTransport::cancel(std::uint32_t id, bool) noexcept {
    if (closed_ || unplugged_) return false;
    MTPWriter data;
    data.integer<std::uint16_t>(0x4001);
    data.integer(id);
    return phone_.classRequest(Bytes{0x21, 0x64, 0, 0, 0, 0, 6, 0}, data.data()) && readyAfterDraining();
}

bool PhoneTransport::resetDevice() noexcept {
    if (closed_ || unplugged_) return false;
    return phone_.classRequest(Bytes{0x21, 0x66, 0, 0, 0, 0, 0, 0}, {}) && readyAfterDraining();
}

bool PhoneTransport::readyAfterDraining() {
    while (phone_.nextPacket()) {
    }
    const auto status = phone_.classRequest(Bytes{0xA1, 0x67, 0, 0, 0, 0, 4, 0}, {});
    // A failed request, or a reply of any length other than four, gives false.
    return status && status->size() == 4 && (*status)[2] == 0x01 && (*status)[3] == 0x20;
}

} // namespace pylune::phone
