#pragma once

#include <cstdint>
#include <libusb-1.0/libusb.h>
#include <vector>

namespace pylune::testing {

// libusb opened on the only device of the cable this process points at, interface 0 claimed.
class RigDevice {
public:
    RigDevice();
    ~RigDevice();
    RigDevice(const RigDevice&) = delete;
    RigDevice& operator=(const RigDevice&) = delete;

    bool opened() const { return handle_ != nullptr; }
    libusb_context* context() const { return context_; }
    libusb_device_handle* handle() const { return handle_; }

    // One synchronous bulk transfer: the libusb code and the bytes moved.
    struct Result {
        int code;
        int moved;
    };
    Result bulkOut(const std::vector<std::uint8_t>& data, unsigned timeout = 2000);
    Result bulkIn(std::vector<std::uint8_t>& buffer, unsigned timeout = 2000);

private:
    libusb_context* context_ = nullptr;
    libusb_device_handle* handle_ = nullptr;
};

std::vector<std::uint8_t> pattern(std::size_t size, unsigned seed = 1);

// The callback of an asynchronous transfer whose user data is an int: sets it to 1.
void markDone(libusb_transfer* transfer);

} // namespace pylune::testing
