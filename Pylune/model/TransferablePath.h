#pragma once

#include <filesystem>

namespace pylune {

// Fails, before anything is made or sent, unless the local path can reach the engine host as
// the very bytes it names: UTF-8 text without a NUL. Qt hands the application file names as
// text, with a replacement character where a name's bytes were not UTF-8; such a path names
// nothing, or another item, so when the folder it passes through holds the name it stands for,
// that name is refused for what it is.
void requireTransferablePath(const std::filesystem::path& path);

} // namespace pylune
