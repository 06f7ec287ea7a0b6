#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace pylune {

// The bytes this user may still write on the volume of `folder` (statvfs: available blocks ×
// fragment size). Nothing when the volume reports no blocks at all, as some FUSE mounts do:
// the space check is then skipped. Fails with the system's error.
std::optional<std::int64_t> volumeAvailableCapacity(const std::filesystem::path& folder);

} // namespace pylune
