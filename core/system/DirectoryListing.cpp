/*
 * Lists a folder with the POSIX directory calls and turns any failure into the system error that
 * describes the path.
 */
#include "system/DirectoryListing.h"

#include "system/SystemError.h"

#include <cerrno>
#include <dirent.h>
#include <memory>

namespace pylune {

std::vector<std::string> directoryNames(const std::filesystem::path& folder) {
    // The deleter closes the stream on every exit, including the throws below.
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(folder.c_str()), &::closedir);
    if (!directory) throw systemError(errno, "list", folder);
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on error. Only a changed errno tells them
        // apart, so it is cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(directory.get());
        if (entry == nullptr) {
            if (errno != 0) throw systemError(errno, "list", folder);
            return names;
        }
        const std::string_view name = entry->d_name;
        // The self and parent entries are skipped.
        if (name != "." && name != "..") names.emplace_back(name);
    }
}

} // namespace pylune
