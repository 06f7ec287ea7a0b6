#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace pylune::testing {

// `size` bytes that look like file contents, the same for the same seed.
inline std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string out(size, '\0');
    for (auto& c : out)
        c = static_cast<char>(generator());
    return out;
}

} // namespace pylune::testing
