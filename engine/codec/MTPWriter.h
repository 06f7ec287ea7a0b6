#pragma once

#include "codec/Bytes.h"

#include <concepts>
#include <cstddef>
#include <string_view>

namespace pylune {

// Builds a buffer of little-endian MTP primitives; bytes are only ever appended.
class MTPWriter {
public:
    // Unsigned types only, named at the call, so a width is never chosen by promotion.
    template <std::unsigned_integral T>
    void integer(T value) {
        for (std::size_t i = 0; i < sizeof(T); ++i)
            data_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }

    // The empty text is the single count byte 0; any other text is its UTF-16 units and a
    // terminating zero, at most 254 units so that the count fits in a byte.
    void string(std::string_view text);

    const Bytes& data() const { return data_; }

private:
    Bytes data_;
};

} // namespace pylune
