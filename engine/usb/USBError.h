#pragma once

#include "error/MTPError.h"

namespace pylune {

// libusb's failures enter the system here and only here, each as one MTPError. Setting the
// device up: a time-out is "Timeout", a vanished device "Disconnected", a busy interface has
// a sentence of its own, and every other failure is "ErrorDeviceSetup" with libusb's name for
// it. Moving data on an open device: a time-out and a vanished device alike, and every other
// failure (a halted endpoint, babble, an I/O error) is "Protocol" with libusb's name, as a
// connection that needs to be reopened: the device was set up, so it is not the set-up that
// failed.
MTPError usbError(int libusbCode);
MTPError transferError(int libusbCode);
// Passes a libusb return code of 0 or more; throws usbError (or transferError) for a
// negative one.
void checkUSB(int libusbCode);
void checkTransfer(int libusbCode);
// What every read and write fails with once the connection is closed.
MTPError usbClosedError();

} // namespace pylune
