#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

namespace pylune::testing {

// `size` bytes that look like file contents, the same for the same seed.
inline std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string out(size, '\0');
    // Four bytes of each number: drawing them is what takes a sanitizer build long.
    for (std::size_t at = 0; at < size; at += 4) {
        const auto number = static_cast<std::uint32_t>(generator());
        std::memcpy(out.data() + at, &number, std::min<std::size_t>(4, size - at));
    }
    return out;
}

} // namespace pylune::testing
