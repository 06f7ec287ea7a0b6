#pragma once

#include "model/platform/USBMonitor.h"

#include <memory>

class QSocketNotifier;
struct udev;
struct udev_monitor;

namespace pylune {

// USB arrivals and removals from udev's own event stream (subsystem "usb", whole devices, not
// their interfaces), read on the main thread's event loop. Each wake-up drains what is queued
// and reports one batch when an add or a remove was among it. Stays silent where no monitor
// can be made (no udev on the machine).
class UdevMonitor final : public USBMonitor {
public:
    UdevMonitor();
    ~UdevMonitor() override;

    // A monitor is listening.
    bool isListening() const { return monitor_ != nullptr; }

private:
    void drain();

    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace pylune
