/*
 * Opens a udev netlink monitor filtered to whole USB devices, watches its socket with a notifier
 * on the event loop, and on each wake-up drains the queue, reporting one batch if any add or
 * remove came through. A failure at any setup step leaves no notifier, so the monitor stays
 * silent.
 */
#include "model/platform/UdevMonitor.h"

#include <QSocketNotifier>
#include <cstring>
#include <libudev.h>

namespace pylune {

UdevMonitor::UdevMonitor() {
    udev_ = udev_new();
    if (udev_ == nullptr) return;
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (monitor_ == nullptr) return;
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "usb", "usb_device") < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0) {
        // Dropping the monitor here makes isListening false; udev_ is still released by the
        // destructor.
        udev_monitor_unref(monitor_);
        monitor_ = nullptr;
        return;
    }
    // Devices present now were never announced on this monitor: they cause nothing.
    notifier_ = std::make_unique<QSocketNotifier>(udev_monitor_get_fd(monitor_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { drain(); });
}

UdevMonitor::~UdevMonitor() {
    // The notifier goes first so no wake-up can reach drain while the monitor is being released.
    notifier_.reset();
    if (monitor_ != nullptr) udev_monitor_unref(monitor_);
    if (udev_ != nullptr) udev_unref(udev_);
}

void UdevMonitor::drain() {
    bool changed = false;
    // The monitor's socket is non-blocking: receiving stops when nothing is queued.
    while (udev_device* device = udev_monitor_receive_device(monitor_)) {
        const char* action = udev_device_get_action(device);
        if (action != nullptr && (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0))
            changed = true;
        udev_device_unref(device);
    }
    if (changed) reportBatch();
}

} // namespace pylune
