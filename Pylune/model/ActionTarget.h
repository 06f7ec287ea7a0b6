#pragma once

#include <cstdint>
#include <string>

namespace pylune {

// What an action was chosen against: the phone, its storage and the folder on show when a
// panel, alert or sheet opened. The action goes ahead at confirmation only when the same phone
// and storage are still connected, so that a hot-plug reaction, a sleep or a storage change in
// between cannot redirect it.
struct ActionTarget {
    std::string identity;
    std::uint32_t storage = 0;
    std::string folder;

    friend bool operator==(const ActionTarget&, const ActionTarget&) = default;
};

} // namespace pylune
