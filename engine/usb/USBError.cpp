/*
 * Turns libusb return codes into MTPErrors through two lookup tables, one for setting a device up
 * and one for moving data; any code neither table lists falls back to a single code, and the check
 * functions throw only for negative input.
 */
#include "usb/USBError.h"

#include <array>
#include <libusb.h>
#include <optional>
#include <span>
#include <string_view>

namespace pylune {
namespace {

struct Mapping {
    int libusbCode;
    std::string_view code;
    std::optional<std::string_view> detail; // none: libusb's name for the code
};

constexpr std::array setupMappings{
    Mapping{LIBUSB_ERROR_TIMEOUT, code::Timeout, std::nullopt},
    Mapping{LIBUSB_ERROR_NO_DEVICE, code::Disconnected, std::nullopt},
    Mapping{LIBUSB_ERROR_BUSY, code::DeviceSetup, "The USB interface is in use by another application."},
};

constexpr std::array transferMappings{
    Mapping{LIBUSB_ERROR_TIMEOUT, code::Timeout, std::nullopt},
    Mapping{LIBUSB_ERROR_NO_DEVICE, code::Disconnected, std::nullopt},
};

// Takes the first entry whose libusb code matches. An unlisted code, such as LIBUSB_ERROR_PIPE
// during a transfer, gets `otherwise` (Protocol) with libusb's name as its detail.
MTPError mapped(int libusbCode, std::span<const Mapping> mappings, std::string_view otherwise) {
    // Fetched up front because both the fallback and any entry without a detail use it.
    const std::string name = libusb_error_name(libusbCode);
    for (const auto& mapping : mappings)
        if (mapping.libusbCode == libusbCode)
            return MTPError(std::string(mapping.code), std::string(mapping.detail.value_or(name)));
    return MTPError(std::string(otherwise), name);
}

} // namespace

MTPError usbError(int libusbCode) {
    return mapped(libusbCode, setupMappings, code::DeviceSetup);
}

MTPError transferError(int libusbCode) {
    return mapped(libusbCode, transferMappings, code::Protocol);
}

void checkUSB(int libusbCode) {
    if (libusbCode < 0) throw usbError(libusbCode);
}

void checkTransfer(int libusbCode) {
    if (libusbCode < 0) throw transferError(libusbCode);
}

MTPError usbClosedError() {
    return MTPError(code::Disconnected, "USB connection closed.");
}

} // namespace pylune
