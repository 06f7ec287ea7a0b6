#pragma once

#include <chrono>

namespace pylune {

// A monotonic clock that keeps counting while the computer sleeps (CLOCK_BOOTTIME): idle
// time measured on it is neither faked by a change of the wall clock nor lost in a suspend.
struct BootClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<BootClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept;
};

} // namespace pylune
