#pragma once

#include <QUrl>
#include <filesystem>
#include <functional>

namespace pylune {

// Shows local files in the desktop's file manager: through org.freedesktop.FileManager1 on the
// session bus, and where no file manager answers it, by opening the folder with the user's
// default application for folders. Nothing is reported when the item no longer exists.
class FileReveal {
public:
    // Opens a URL with the default application (QDesktopServices unless replaced).
    using Opener = std::function<void(const QUrl&)>;

    FileReveal() = delete;

    static void showFolder(const std::filesystem::path& folder, Opener fallback = {});
    static void showItem(const std::filesystem::path& item, Opener fallback = {});
};

} // namespace pylune
