#pragma once

#include <algorithm>
#include <chrono>
#include <ctime>

namespace pylune::rig {

// The time left until `deadline` as a ppoll time-out, to the nanosecond: a wait rounded up to
// whole milliseconds would add most of one to every completion the link model makes due.
// Nothing left is zero; a wait lasts a minute at most, after which the caller looks again.
inline timespec waitTime(std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    const auto left = std::clamp<nanoseconds>(duration_cast<nanoseconds>(deadline - steady_clock::now()),
                                              nanoseconds::zero(), minutes(1));
    const auto whole = duration_cast<seconds>(left);
    return timespec{static_cast<std::time_t>(whole.count()), static_cast<long>((left - whole).count())};
}

} // namespace pylune::rig
