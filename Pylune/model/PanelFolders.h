#pragma once

#include <filesystem>

namespace pylune {

// Where the file panels open: the folder last confirmed in that panel (a user default), while
// it still exists; else the home folder for sending and the Downloads folder for saving. Never
// the program's working directory, which for a program started from a menu is anybody's guess.
enum class FilePanel { send, save };

std::filesystem::path panelFolder(FilePanel panel);
void rememberPanelFolder(FilePanel panel, const std::filesystem::path& folder);

} // namespace pylune
