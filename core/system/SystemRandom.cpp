/*
 * Reads bytes from the kernel's random source and draws bounded integers from them without bias.
 */
#include "system/SystemRandom.h"

#include <cerrno>
#include <sys/random.h>
#include <system_error>

namespace pylune {

void fillRandom(void* buffer, std::size_t length) {
    auto* at = static_cast<std::uint8_t*>(buffer);
    while (length > 0) {
        // getrandom may return fewer bytes than asked, so the loop advances past what it got and
        // asks again for the rest.
        const auto got = ::getrandom(at, length, 0);
        if (got < 0) {
            // A signal can interrupt the call before any bytes come. That is retried rather than
            // reported.
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        at += got;
        length -= static_cast<std::size_t>(got);
    }
}

std::uint32_t randomBetween(std::uint32_t low, std::uint32_t high) {
    // Working in 64 bits lets the full range [0, 4294967295] have span 2^32 without wrapping to 0.
    const std::uint64_t span = std::uint64_t{high} - low + 1;
    // Rejection sampling keeps the draw uniform.
    const std::uint64_t limit = (std::uint64_t{1} << 32) - ((std::uint64_t{1} << 32) % span);
    for (;;) {
        std::uint32_t value = 0;
        fillRandom(&value, sizeof value);
        if (value < limit) return static_cast<std::uint32_t>(low + value % span);
    }
}

} // namespace pylune
