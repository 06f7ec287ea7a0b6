#pragma once

#include "codec/Bytes.h"

#include <cstdint>
#include <span>

namespace pylune::phone {

// The deterministic contents of generated files: a fixed table of pseudo-random bytes with a
// prime period, entered at a phase chosen by the seed, so that files of any size need no
// memory and two files with different seeds differ. Filled and compared by copying whole runs
// of the table, so even 5 GB pass quickly.
class ContentPattern {
public:
    ContentPattern() = delete;

    static void fill(std::uint64_t seed, std::uint64_t offset, std::span<std::uint8_t> out);
    static bool matches(std::uint64_t seed, std::uint64_t offset, ByteView bytes);
    static Bytes bytes(std::uint64_t seed, std::uint64_t offset, std::size_t length);
};

} // namespace pylune::phone
