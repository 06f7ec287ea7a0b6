#pragma once

#include <cstdint>
#include <string>

namespace pylune {

// A byte count as file-size text in decimal units (1000 bytes to the kilobyte): "Zero KB",
// "1 byte", "512 bytes", "2 KB", "1.5 MB", "1.23 GB".
std::string byteString(std::int64_t bytes);

} // namespace pylune
