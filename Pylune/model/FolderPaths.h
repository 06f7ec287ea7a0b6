#pragma once

#include "device/RemoteFile.h"

#include <set>
#include <string>
#include <vector>

namespace pylune {

// The paths of a listing's folders: what the sidebar's favourites look for at the root.
inline std::set<std::string> folderPaths(const std::vector<RemoteFile>& listing) {
    std::set<std::string> folders;
    for (const auto& file : listing)
        if (file.isFolder) folders.insert(file.path);
    return folders;
}

} // namespace pylune
