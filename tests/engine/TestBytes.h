#pragma once

#include "codec/Bytes.h"

#include <initializer_list>

namespace pylune::testing {

// Bytes written as a list of values, as a wire dump reads.
inline Bytes bytes(std::initializer_list<unsigned> values) {
    Bytes out;
    for (const auto value : values)
        out.push_back(static_cast<std::uint8_t>(value));
    return out;
}

} // namespace pylune::testing
