#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pylune {

// The name of every process's program, in process-id order: the base name of /proc/PID/exe, or
// of argv[0] where the executable cannot be read (another user's process). The kernel's short
// "comm" name is cut at 15 bytes and is not used.
std::vector<std::string> runningPrograms(const std::filesystem::path& proc = "/proc");

} // namespace pylune
