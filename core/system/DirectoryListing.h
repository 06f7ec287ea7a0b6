#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pylune {

// The names directly in `folder`, in the order the file system gives them, hidden ones
// included; fails with the system's error.
std::vector<std::string> directoryNames(const std::filesystem::path& folder);

} // namespace pylune
