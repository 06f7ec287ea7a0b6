/*
 * Starts a PhoneRig from the given options and, once it is ready, points this process's libusb at
 * its cable through PYLUNE_USB_CABLE until stop clears it.
 */
#include "checks/RigSession.h"

#include <cstdlib>

namespace pylune::testing {

RigSession::RigSession(const std::vector<std::string>& options) {
    rig_ = std::make_unique<PhoneRig>(options);
    // An unready rig leaves the variable as it was.
    if (rig_->ready()) ::setenv("PYLUNE_USB_CABLE", rig_->value("PYLUNE_USB_CABLE").c_str(), 1);
}

RigSession::~RigSession() {
    stop();
}

int RigSession::stop() {
    ::unsetenv("PYLUNE_USB_CABLE");
    return rig_->stop();
}

} // namespace pylune::testing
