#pragma once

#include <functional>

namespace pylune {

// Reports, through one callback on the main thread, that USB devices appeared or went away:
// one call per batch of changes, whatever the devices are. Devices present when the monitor
// is made cause nothing. This base reports nothing by itself (a machine without a device
// manager); the udev monitor and the tests' hand-driven monitor derive from it.
class USBMonitor {
public:
    USBMonitor() = default;
    virtual ~USBMonitor() = default;
    USBMonitor(const USBMonitor&) = delete;
    USBMonitor& operator=(const USBMonitor&) = delete;

    // Set by the owner once, after construction.
    std::function<void()> onChange;

protected:
    void reportBatch() {
        if (onChange) onChange();
    }
};

} // namespace pylune
