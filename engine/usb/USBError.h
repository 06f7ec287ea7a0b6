#pragma once

#include "error/MTPError.h"

namespace pylune {

// libusb's failures enter the system here and only here, each as one MTPError: a time-out is
// "Timeout", a vanished device "Disconnected", a busy interface has a sentence of its own,
// and every other failure is "ErrorDeviceSetup" with libusb's name for it.
MTPError usbError(int libusbCode);
// Passes a libusb return code of 0 or more; throws usbError for a negative one.
void checkUSB(int libusbCode);
// What every read and write fails with once the connection is closed.
MTPError usbClosedError();

} // namespace pylune
