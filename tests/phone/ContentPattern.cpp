/*
 * Produces and checks the contents of generated files without holding them. A table of
 * pseudo-random bytes is built once, on first use. Each fill or comparison walks that table in
 * runs, starting at a phase set by the seed and the offset, and wraps to the table's start after
 * its last entry. fill copies the runs, matches compares them and stops at the first run that
 * differs, and bytes allocates a buffer and fills it.
 */
#include "ContentPattern.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace pylune::phone {
namespace {

// Prime, so the pattern never lines up with packet or piece boundaries.
constexpr std::size_t period = 65521;

const std::array<std::uint8_t, period>& table() {
    // A static local initializer builds the table once, on the first call. Each entry takes bits
    // 24 to 31 of the state after three shift-and-xor steps, so the contents are the same in every
    // run.
    static const auto values = [] {
        std::array<std::uint8_t, period> out{};
        std::uint64_t state = 0x9E3779B97F4A7C15u;
        for (auto& value : out) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            value = static_cast<std::uint8_t>(state >> 24);
        }
        return out;
    }();
    return values;
}

// Calls `run(tableRun, outOffset)` for the consecutive runs of the table that cover `length`
// bytes from `offset`; stops early when `run` returns false.
template <typename Run>
bool forEachRun(std::uint64_t seed, std::uint64_t offset, std::size_t length, Run&& run) {
    // The seed shifts the starting phase and the offset advances it, modulo period. For example,
    // seed 0 and offset 65510 give phase 65510, so the first run is 11 bytes long and every later
    // run starts at phase 0.
    std::size_t phase = static_cast<std::size_t>((offset + (seed % period) * 7919) % period);
    std::size_t done = 0;
    // With length 0, run is never called and the result is true, so an empty span always matches.
    while (done < length) {
        const std::size_t count = std::min(length - done, period - phase);
        if (!run(table().data() + phase, done, count)) return false;
        done += count;
        phase = 0;
    }
    return true;
}

} // namespace

void ContentPattern::fill(std::uint64_t seed, std::uint64_t offset, std::span<std::uint8_t> out) {
    forEachRun(seed, offset, out.size(), [&](const std::uint8_t* run, std::size_t at, std::size_t count) {
        std::memcpy(out.data() + at, run, count);
        return true;
    });
}

bool ContentPattern::matches(std::uint64_t seed, std::uint64_t offset, ByteView bytes) {
    return forEachRun(seed, offset, bytes.size(),
                      [&](const std::uint8_t* run, std::size_t at, std::size_t count) {
                          return std::memcmp(bytes.data() + at, run, count) == 0;
                      });
}

Bytes ContentPattern::bytes(std::uint64_t seed, std::uint64_t offset, std::size_t length) {
    Bytes out(length);
    fill(seed, offset, out);
    return out;
}

} // namespace pylune::phone
