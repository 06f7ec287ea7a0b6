#pragma once

#include "support/ChildProcess.h"
#include "support/TemporaryDirectory.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pylune::testing {

// Phones on the virtual cable for the length of a test, for programs started one after
// another against the same phones: with-phone runs with `options`, writes its environment
// for them and waits until the rig is stopped.
class PhoneRig {
public:
    explicit PhoneRig(const std::vector<std::string>& options);
    ~PhoneRig();
    PhoneRig(const PhoneRig&) = delete;
    PhoneRig& operator=(const PhoneRig&) = delete;

    bool ready() const { return !environment_.empty(); }
    // NAME=value entries that let a program see the phones.
    const std::vector<std::string>& environment() const { return environment_; }
    // The value of one of them; empty when it is not there.
    std::string value(const std::string& name) const;
    // Ends the rig; with-phone's exit status.
    int stop();

private:
    TemporaryDirectory folder_;
    std::unique_ptr<ChildProcess> process_;
    std::vector<std::string> environment_;
    std::optional<int> status_;
};

} // namespace pylune::testing
