#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace pylune {

// The error of a failed local file-system call, described with the path it was about:
// "Couldn’t read “/x/y”: Permission denied". Not an MTPError: the platform's own failure.
std::system_error systemError(int error, std::string_view action, const std::filesystem::path& path);

// The path without trailing separators ("/a/b/" gives "/a/b", "/" stays "/"): a trailing
// separator makes lstat follow a link to a folder.
std::filesystem::path withoutTrailingSeparators(const std::filesystem::path& path);

// The last component of a local path, ignoring trailing separators ("/a/b/" gives "b").
std::string lastComponent(const std::filesystem::path& path);

} // namespace pylune
