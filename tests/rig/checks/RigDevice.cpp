/*
 * Opens libusb on the rig's single device and wraps the two bulk endpoints for the checks, plus a
 * repeatable byte generator and a completion callback for asynchronous transfers. The constructor
 * leaves the handle null on any failure, so callers test opened() before using handle() or the
 * transfer methods.
 */
#include "checks/RigDevice.h"

namespace pylune::testing {

RigDevice::RigDevice() {
    if (libusb_init(&context_) != LIBUSB_SUCCESS) return;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context_, &list);
    // Only a list of exactly one device is opened; when interface 0 cannot be claimed, the handle
    // is closed and nulled so that opened() reports false.
    if (count == 1 && libusb_open(list[0], &handle_) == LIBUSB_SUCCESS &&
        libusb_claim_interface(handle_, 0) != LIBUSB_SUCCESS) {
        libusb_close(handle_);
        handle_ = nullptr;
    }
    // The list is freed whenever enumeration succeeded, including zero or several devices. Passing
    // 1 drops the list's references, and the open handle keeps its own.
    if (count >= 0) libusb_free_device_list(list, 1);
}

RigDevice::~RigDevice() {
    if (handle_) {
        // Interface 0 is released before closing, and the context is torn down only after its
        // handle is gone.
        libusb_release_interface(handle_, 0);
        libusb_close(handle_);
    }
    if (context_) libusb_exit(context_);
}

RigDevice::Result RigDevice::bulkOut(const std::vector<std::uint8_t>& data, unsigned timeout) {
    int moved = -1;
    // libusb takes a non-const buffer, but an OUT transfer only reads it, so casting away const
    // leaves the caller's data unchanged.
    const int code = libusb_bulk_transfer(handle_, 0x01, const_cast<std::uint8_t*>(data.data()),
                                          static_cast<int>(data.size()), &moved, timeout);
    return {code, moved};
}

RigDevice::Result RigDevice::bulkIn(std::vector<std::uint8_t>& buffer, unsigned timeout) {
    int moved = -1;
    const int code =
        libusb_bulk_transfer(handle_, 0x81, buffer.data(), static_cast<int>(buffer.size()), &moved, timeout);
    return {code, moved};
}

// The same size and seed always give the same bytes, so a check can compare what comes back
// against what it sent.
std::vector<std::uint8_t> pattern(std::size_t size, unsigned seed) {
    std::vector<std::uint8_t> bytes(size);
    // The seed is folded into a 32-bit state, and the +1 keeps seed 0 from starting at zero.
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        // Each unsigned step wraps modulo 2^32, and the byte kept is the top eight bits of the
        // state.
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

// The int it sets is the flag that libusb_handle_events_completed watches, so the event loop can
// stop once this transfer finishes.
void markDone(libusb_transfer* transfer) {
    *static_cast<int*>(transfer->user_data) = 1;
}

} // namespace pylune::testing
