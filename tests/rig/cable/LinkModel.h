#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pylune::rig {

using Clock = std::chrono::steady_clock;

// What a kind of link costs: its bandwidth and the turnaround latency a transfer pays when it
// finds the link idle (the host's round trip from one completion to the next submission,
// which a host that keeps transfers queued never waits for).
class LinkModel {
public:
    static std::optional<LinkModel> named(std::string_view name); // none, usb2, usb3

    // The time `bytes` take at the link's bandwidth alone: what no program can beat.
    Clock::duration carrying(std::size_t bytes) const;
    // What the link charges a transfer of `bytes`: their carrying time, and the latency
    // unless the transfer was queued behind another.
    Clock::duration charge(std::size_t bytes, bool queued) const;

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

// One device's link as time passes: its transfers share it one after another. A transfer is
// queued when, at its submission, another transfer is ahead of it on its endpoint or the link
// is still busy with one that moved earlier; it then follows that one directly and pays only
// its carrying time. Any other transfer starts on an idle link and pays the latency as well.
// A transfer completes for the host when the link has carried it, and never before its data
// moved: bandwidth left unused while a device was slow is not made up later.
class Link {
public:
    explicit Link(LinkModel model)
        : model_(model) {}

    // Whether a transfer submitted at `submitted` is queued; `behindAnother`: another transfer
    // of its endpoint is still waiting for its data to move.
    bool queues(Clock::time_point submitted, bool behindAnother) const {
        return behindAnother || submitted < free_;
    }
    // Charges a transfer of `bytes` submitted at `submitted` whose data moved at `moved`;
    // when it completes for the host.
    Clock::time_point carry(Clock::time_point submitted, Clock::time_point moved, std::size_t bytes,
                            bool queued);

    // What the link charged so far, and the carrying time of the same bytes alone.
    Clock::duration charged() const { return charged_; }
    Clock::duration floor() const { return floor_; }
    std::uint64_t queuedTransfers() const { return queuedTransfers_; }

private:
    LinkModel model_;
    Clock::time_point free_{}; // when the link has carried everything charged so far
    Clock::duration charged_{};
    Clock::duration floor_{};
    std::uint64_t queuedTransfers_ = 0;
};

} // namespace pylune::rig
