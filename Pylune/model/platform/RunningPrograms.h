#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace pylune {

// The name of the program of every process that `user` runs (its real user id, the Uid line of
// /proc/PID/status), in process-id order: the base name of /proc/PID/exe, or of argv[0] where
// the executable cannot be read (a process that is not dumpable). Another user's programs hold
// no device of this user's, so they are not listed. The kernel's short "comm" name is cut at 15
// bytes and is not used.
std::vector<std::string> runningPrograms(const std::filesystem::path& proc = "/proc",
                                         uid_t user = ::getuid());

} // namespace pylune
