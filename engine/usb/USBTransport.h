#pragma once

#include "error/MTPError.h"
#include "session/BulkTransport.h"

#include <cstdint>
#include <memory>
#include <optional>

struct libusb_context;
struct libusb_device;
struct libusb_device_handle;
struct libusb_interface_descriptor;

namespace pylune {

// The one USB interface that speaks MTP, opened through libusb, moving raw bytes over its
// two bulk endpoints. One instance owns one open device and its libusb context.
class USBTransport final : public BulkTransport {
public:
    // Sets up libusb, finds the single MTP interface of the single MTP device and opens it.
    static std::unique_ptr<USBTransport> discover();

    ~USBTransport() override;
    USBTransport(const USBTransport&) = delete;
    USBTransport& operator=(const USBTransport&) = delete;

    std::size_t inputPacketSize() const override { return inputPacketSize_; }
    std::size_t outputPacketSize() const override { return outputPacketSize_; }
    Bytes read(std::size_t maxLength) override;
    void write(ByteView data) override;
    void close() noexcept override;

private:
    // One usable MTP interface found while scanning.
    struct Candidate {
        libusb_device* device = nullptr;
        int configuration = 0;
        int interface = 0;
        int alternate = 0;
        std::uint8_t input = 0;
        std::uint8_t output = 0;
        std::size_t inputSize = 0;
        std::size_t outputSize = 0;
    };

    USBTransport(libusb_context* context, const Candidate& candidate);
    static std::optional<Candidate> candidate(libusb_device* device, std::optional<MTPError>& lastOpenError);
    static std::optional<Candidate> test(libusb_device* device, const libusb_interface_descriptor& setting,
                                         std::optional<MTPError>& lastOpenError);

    libusb_context* context_ = nullptr; // set only once the device is fully prepared
    libusb_device_handle* handle_ = nullptr;
    bool claimed_ = false;
    int interface_ = 0;
    std::uint8_t input_ = 0;
    std::uint8_t output_ = 0;
    std::size_t inputPacketSize_ = 0;
    std::size_t outputPacketSize_ = 0;
    unsigned int timeout_ = 15000; // milliseconds, per transfer
};

} // namespace pylune
