/*
 * Keeps a stack of open folder descriptors that follows the path of the current item. `folder`
 * first closes the folders the new path is not inside, deepest first, passing each to the leave
 * callback. It then opens, or creates, the remaining pieces one by one below the deepest folder it
 * kept. In a pre-order walk each descriptor is therefore reused for as long as the items stay
 * inside it.
 */
#include "device/LocalFolderChain.h"

#include "transfer/TransferSafety.h"

namespace pylune {
namespace {

// Whether the folder at `folder` is `path` or holds it.
bool leadsTo(std::string_view folder, std::string_view path) {
    // The '/' check stops a folder from holding a path that only shares its prefix: "a/b" holds
    // "a/b/c" but not "a/bc".
    return path == folder ||
           (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

} // namespace

int LocalFolderChain::folder(std::string_view relativePath, bool create) {
    if (!relativePath.empty()) TransferSafety::validateRemotePath("/" + std::string(relativePath));
    // With "a" and "a/b" open and "a/c" requested, "a/b" is left and "a" is kept.
    while (!open_.empty() && !leadsTo(open_.back().first, relativePath))
        leaveDeepest();
    for (;;) {
        const std::string_view reached = open_.empty() ? std::string_view() : open_.back().first;
        // Every open path is a prefix of the request, so equal length means the requested folder
        // is reached.
        if (reached.size() == relativePath.size()) break;
        // The next piece of the path below the folder reached.
        const auto start = reached.empty() ? 0 : reached.size() + 1;
        const auto slash = relativePath.find('/', start);
        const auto end = slash == std::string_view::npos ? relativePath.size() : slash;
        const int parent = open_.empty() ? root_.descriptor() : open_.back().second.get();
        auto opened = LocalDirectory::child(parent, relativePath.substr(start, end - start), create,
                                            relativePath.substr(0, end));
        open_.emplace_back(std::string(relativePath.substr(0, end)), std::move(opened));
    }
    return open_.empty() ? root_.descriptor() : open_.back().second.get();
}

void LocalFolderChain::leaveAll() {
    while (!open_.empty())
        leaveDeepest();
}

void LocalFolderChain::leaveDeepest() {
    if (leave_) leave_(open_.back().second.get(), open_.back().first);
    open_.pop_back();
}

} // namespace pylune
