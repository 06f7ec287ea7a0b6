/*
 * Reads CLOCK_BOOTTIME and turns its seconds and nanoseconds into one nanosecond time point.
 */
#include "bridge/process/BootClock.h"

#include <ctime>

namespace pylune {

BootClock::time_point BootClock::now() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}

} // namespace pylune
