#include "cable/LinkModel.h"

#include <algorithm>

namespace pylune::rig {

namespace {

struct NamedLink {
    std::string_view name;
    double bytesPerSecond;
    std::chrono::microseconds latency;
};

// USB 2.0 high speed carries about 40 MB/s of bulk data in practice, and a host that waits for
// each transfer before it submits the next loses about half a millisecond between them; USB 3
// about ten times the bandwidth, with a turnaround of one microframe.
constexpr NamedLink links[] = {
    {"none", 0, std::chrono::microseconds(0)},
    {"usb2", 40e6, std::chrono::microseconds(500)},
    {"usb3", 400e6, std::chrono::microseconds(125)},
};

} // namespace

std::optional<LinkModel> LinkModel::named(std::string_view name) {
    for (const NamedLink& link : links)
        if (link.name == name) return LinkModel(link.bytesPerSecond, link.latency);
    return std::nullopt;
}

Clock::duration LinkModel::carrying(std::size_t bytes) const {
    if (instant()) return Clock::duration::zero();
    const std::chrono::duration<double> seconds(static_cast<double>(bytes) / bytesPerSecond_);
    return std::chrono::duration_cast<Clock::duration>(seconds);
}

Clock::duration LinkModel::charge(std::size_t bytes, bool queued) const {
    if (instant()) return Clock::duration::zero();
    return carrying(bytes) + (queued ? Clock::duration::zero() : latency_);
}

Clock::time_point Link::carry(Clock::time_point submitted, Clock::time_point moved, std::size_t bytes,
                              bool queued) {
    const Clock::duration charge = model_.charge(bytes, queued);
    charged_ += charge;
    floor_ += model_.carrying(bytes);
    if (queued) ++queuedTransfers_;
    free_ = std::max(std::max(submitted, free_) + charge, moved);
    return free_;
}

} // namespace pylune::rig
