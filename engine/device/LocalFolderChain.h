#pragma once

#include "device/LocalDirectory.h"
#include "system/FileDescriptor.h"

#include <functional>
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
    // Called with each folder below the transfer's own, by its descriptor and relative path, as
    // the chain closes it: once the walk has left it, or at `leaveAll`.
    using Leave = std::function<void(int descriptor, std::string_view relativePath)>;

    explicit LocalFolderChain(const LocalDirectory& root, Leave leave = {})
        : root_(root)
        , leave_(std::move(leave)) {}

    // The descriptor of the folder at `relativePath` (empty: the transfer's folder itself),
    // valid until the next call; with `create`, it and the folders on the way are made (mode
    // 0700) where missing.
    int folder(std::string_view relativePath, bool create);
    // Closes every folder still open, deepest first. (Destroying the chain closes them without
    // a word: the work they were open for has failed.)
    void leaveAll();

private:
    void leaveDeepest();

    const LocalDirectory& root_;
    Leave leave_;
    std::vector<std::pair<std::string, FileDescriptor>> open_; // each inside the one before it
};

} // namespace pylune
