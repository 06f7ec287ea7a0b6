#include "usb/USBTransport.h"

#include "support/ErrorOutcome.h"
#include "usb/USBError.h"

#include <gtest/gtest.h>
#include <libusb.h>

namespace pylune {
namespace {

using testing::mtpOutcome;
using testing::Outcome;

TEST(USBError, MapsLibusbCodesOnce) {
    // Setting the device up, and moving data on a device that is set up: there a halt or babble
    // is no set-up failure.
    const struct {
        int libusbCode;
        Outcome setup;
        Outcome transfer;
    } rows[] = {
        {LIBUSB_ERROR_TIMEOUT, {"Timeout", "LIBUSB_ERROR_TIMEOUT"}, {"Timeout", "LIBUSB_ERROR_TIMEOUT"}},
        {LIBUSB_ERROR_NO_DEVICE,
         {"Disconnected", "LIBUSB_ERROR_NO_DEVICE"},
         {"Disconnected", "LIBUSB_ERROR_NO_DEVICE"}},
        {LIBUSB_ERROR_BUSY,
         {"ErrorDeviceSetup", "The USB interface is in use by another application."},
         {"Protocol", "LIBUSB_ERROR_BUSY"}},
        {LIBUSB_ERROR_OVERFLOW,
         {"ErrorDeviceSetup", "LIBUSB_ERROR_OVERFLOW"},
         {"Protocol", "LIBUSB_ERROR_OVERFLOW"}},
        {LIBUSB_ERROR_ACCESS,
         {"ErrorDeviceSetup", "LIBUSB_ERROR_ACCESS"},
         {"Protocol", "LIBUSB_ERROR_ACCESS"}},
        {LIBUSB_ERROR_PIPE, {"ErrorDeviceSetup", "LIBUSB_ERROR_PIPE"}, {"Protocol", "LIBUSB_ERROR_PIPE"}},
        {LIBUSB_ERROR_IO, {"ErrorDeviceSetup", "LIBUSB_ERROR_IO"}, {"Protocol", "LIBUSB_ERROR_IO"}},
        {LIBUSB_ERROR_OTHER, {"ErrorDeviceSetup", "LIBUSB_ERROR_OTHER"}, {"Protocol", "LIBUSB_ERROR_OTHER"}},
        {0, {}, {}},
        {512, {}, {}}, // a transferred count
    };
    for (const auto& row : rows) {
        EXPECT_EQ(mtpOutcome([&] { checkUSB(row.libusbCode); }), row.setup) << row.libusbCode;
        EXPECT_EQ(mtpOutcome([&] { checkTransfer(row.libusbCode); }), row.transfer) << row.libusbCode;
    }
    EXPECT_EQ(mtpOutcome([] { throw usbClosedError(); }),
              (Outcome{"Disconnected", "USB connection closed."}));
}

// This machine has no USB bus (or, at most, no MTP device): discovery must fail with one of
// its own errors, and leave nothing behind to crash on.
TEST(USBTransport, DiscoveryWithoutAPhoneFailsCleanly) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto [code, detail] = mtpOutcome([] { USBTransport::discover(); });
        if (code == "ErrorDeviceSetup") {
            EXPECT_FALSE(detail.empty());
        } else {
            EXPECT_EQ(code, "ErrorMtpDetectFailed") << detail;
            EXPECT_EQ(detail, "No MTP USB interface found.");
        }
    }
}

} // namespace
} // namespace pylune
