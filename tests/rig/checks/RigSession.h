#pragma once

#include "checks/RigProcess.h"
#include "support/PhoneRig.h"

#include <memory>
#include <string>
#include <vector>

namespace pylune::testing {

// Phones on a cable for the length of a test, for code in this process that calls libusb
// (the stand-in, linked into the test): a PhoneRig whose cable this process is pointed at.
class RigSession {
public:
    explicit RigSession(const std::vector<std::string>& options);
    ~RigSession();
    RigSession(const RigSession&) = delete;
    RigSession& operator=(const RigSession&) = delete;

    bool ready() const { return rig_->ready(); }
    // Ends the session; with-phone's exit status.
    int stop();

private:
    std::unique_ptr<PhoneRig> rig_;
};

} // namespace pylune::testing
