#pragma once

#include "device/RemoteListing.h"

#include <set>
#include <string>

namespace pylune {

// The paths of a listing's folders: what the sidebar's favourites look for at the root.
inline std::set<std::string> folderPaths(const RemoteListing& listing) {
    std::set<std::string> folders;
    for (std::size_t index = 0; index < listing.size(); ++index)
        if (listing.isFolder(index)) folders.insert(listing.path(index));
    return folders;
}

} // namespace pylune
