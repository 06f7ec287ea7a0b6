#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

namespace pylune::rig {

using Clock = std::chrono::steady_clock;

// The time a link needs to carry transfers. Transfers on one device share its link one after
// another; each costs a fixed latency plus its bytes at the link's bandwidth, so a program
// that keeps the link busy with N transfers of B bytes in all ideally takes
// N × latency + B ÷ bandwidth.
class LinkModel {
public:
    static std::optional<LinkModel> named(std::string_view name); // none, usb2, usb3

    // The cost of one transfer on this link.
    Clock::duration cost(std::size_t bytes) const;
    // When a transfer submitted at `submitted` whose data moved by now completes for the
    // host, given that the link is busy until `linkFree` (updated).
    Clock::time_point complete(Clock::time_point submitted, std::size_t bytes,
                               Clock::time_point& linkFree) const;

    bool instant() const { return bytesPerSecond_ == 0; }
    double bytesPerSecond() const { return bytesPerSecond_; }
    Clock::duration latency() const { return latency_; }

private:
    LinkModel(double bytesPerSecond, Clock::duration latency)
        : bytesPerSecond_(bytesPerSecond)
        , latency_(latency) {}

    double bytesPerSecond_; // 0: no model, transfers complete as soon as their data moved
    Clock::duration latency_;
};

} // namespace pylune::rig
