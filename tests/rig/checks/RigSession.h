#pragma once

#include "checks/RigProcess.h"

#include <memory>
#include <string>
#include <vector>

namespace pylune::testing {

// Phones on a cable for the length of a test, for code in this process that calls libusb
// (the stand-in, linked into the test): runs with-phone with a command that reports the
// cable and waits for its input to end, and points this process at that cable.
class RigSession {
public:
    explicit RigSession(const std::vector<std::string>& options);
    ~RigSession();
    RigSession(const RigSession&) = delete;
    RigSession& operator=(const RigSession&) = delete;

    bool ready() const { return ready_; }
    // Ends the session; with-phone's exit status.
    int stop();

private:
    std::unique_ptr<ChildProcess> process_;
    bool ready_ = false;
    std::optional<int> status_;
};

} // namespace pylune::testing
