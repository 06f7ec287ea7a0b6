#include "cable/LinkModel.h"

#include <algorithm>

namespace pylune::rig {

namespace {

struct NamedLink {
    std::string_view name;
    double bytesPerSecond;
    std::chrono::microseconds latency;
};

// USB 2.0 high speed carries about 40 MB/s of bulk data in practice, with about half a
// millisecond per transaction; USB 3 about ten times that, at one microframe.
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

Clock::duration LinkModel::cost(std::size_t bytes) const {
    if (instant()) return Clock::duration::zero();
    const std::chrono::duration<double> carrying(static_cast<double>(bytes) / bytesPerSecond_);
    return latency_ + std::chrono::duration_cast<Clock::duration>(carrying);
}

Clock::time_point LinkModel::complete(Clock::time_point submitted, std::size_t bytes,
                                      Clock::time_point& linkFree) const {
    if (instant()) return Clock::now();
    linkFree = std::max(submitted, linkFree) + cost(bytes);
    return linkFree;
}

} // namespace pylune::rig
