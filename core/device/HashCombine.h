#pragma once

#include <cstddef>
#include <functional>
#include <optional>

namespace pylune {

// Member-by-member hashing for the value records.
template <typename... T>
std::size_t hashValues(const T&... values) {
    std::size_t seed = 0;
    ((seed ^= std::hash<T>{}(values) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)), ...);
    return seed;
}

} // namespace pylune
