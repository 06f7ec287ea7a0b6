#pragma once

namespace pylune {

// Held for the length of a transfer so the machine does not go to sleep under it; letting it go
// ends the assertion. A machine that cannot keep itself awake hands out one that does nothing.
class ActivityAssertion {
public:
    ActivityAssertion() = default;
    virtual ~ActivityAssertion() = default;
    ActivityAssertion(const ActivityAssertion&) = delete;
    ActivityAssertion& operator=(const ActivityAssertion&) = delete;
};

} // namespace pylune
