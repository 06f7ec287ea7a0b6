#pragma once

#include "device/LocalDirectory.h"
#include "system/FileDescriptor.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pylune {

// The open local folders from a transfer's folder down to the one its current item is in, for
// items that come folder by folder (a walk in pre-order, as manifests and listings are): each
// folder on the way is made (when asked) and opened once while the items stay inside it, so a
// folder of n files costs one open, not n. Reached as LocalDirectory reaches them, never
// through a symbolic link.
class LocalFolderChain {
public:
    explicit LocalFolderChain(const LocalDirectory& root)
        : root_(root) {}

    // The descriptor of the folder at `relativePath` (empty: the transfer's folder itself),
    // valid until the next call; with `create`, it and the folders on the way are made (mode
    // 0700) where missing.
    int folder(std::string_view relativePath, bool create);

private:
    const LocalDirectory& root_;
    std::vector<std::pair<std::string, FileDescriptor>> open_; // each inside the one before it
};

} // namespace pylune
