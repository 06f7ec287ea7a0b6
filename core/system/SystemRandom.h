#pragma once

#include <cstddef>
#include <cstdint>

namespace pylune {

// Fills `length` bytes from the kernel's random source (getrandom); never fails silently.
void fillRandom(void* buffer, std::size_t length);

// A number drawn uniformly from [low, high] with the kernel's random source.
std::uint32_t randomBetween(std::uint32_t low, std::uint32_t high);

} // namespace pylune
