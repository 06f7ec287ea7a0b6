#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pylune {

// A count and the noun that agrees with it: "1 item", "0 items", "2 items".
inline std::string counted(std::uint64_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

} // namespace pylune
