#pragma once

#include "model/platform/ActivityAssertion.h"

#include <memory>
#include <string>

namespace pylune {

// Keeps the machine from sleeping and idling while a transfer runs: a logind inhibitor lock
// ("sleep:idle", mode "block") taken over the system bus; the window's sleep watcher takes its
// "sleep" "delay" lock the same way. The lock is asked for without waiting for the answer, so
// a transfer never waits on the bus; it is a file descriptor that this object closes when it
// goes away, also when the answer comes after that. Without a system bus it holds nothing.
class SleepInhibitor final : public ActivityAssertion {
public:
    explicit SleepInhibitor(const std::string& reason, const std::string& what = "sleep:idle",
                            const std::string& mode = "block");
    ~SleepInhibitor() override;

    // The lock's descriptor has arrived and is held.
    bool isHeld() const;

private:
    struct Lock;
    std::shared_ptr<Lock> lock_;
};

} // namespace pylune
