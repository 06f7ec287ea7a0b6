/*
 * Reads the volume's statistics and turns available blocks times fragment size into bytes, clamped
 * to the int64 maximum.
 */
#include "model/platform/VolumeCapacity.h"

#include "system/SystemError.h"

#include <cerrno>
#include <limits>
#include <sys/statvfs.h>

namespace pylune {

std::optional<std::int64_t> volumeAvailableCapacity(const std::filesystem::path& folder) {
    struct statvfs volume {};
    if (::statvfs(folder.c_str(), &volume) != 0) throw systemError(errno, "read", folder);
    if (volume.f_blocks == 0) return std::nullopt;
    const auto limit = static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
    const unsigned long long blocks = volume.f_bavail;
    const unsigned long long size = volume.f_frsize;
    // Dividing instead of multiplying keeps the test itself from overflowing; with a fragment size
    // of 4096, more than limit/4096 blocks clamps to the maximum.
    if (size != 0 && blocks > limit / size) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(blocks * size);
}

} // namespace pylune
