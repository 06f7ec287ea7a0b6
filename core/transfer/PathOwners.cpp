/*
 * Stores each chosen path with the choices made for it, numbered in the order added. owner checks
 * the path itself and then each ancestor, keeping the lowest number, so each lookup costs one map
 * find per path level. insideAnother asks only whether any ancestor was chosen at all.
 */
#include "transfer/PathOwners.h"

namespace pylune {
namespace {

// Calls `visit` with each proper ancestor of `path` ("/a/b/c": "/a/b", "/a"; the root "/"
// never owns anything by prefix, since "/" + "/" begins no path).
template <typename Visit>
void forEachAncestor(std::string_view path, Visit&& visit) {
    for (auto slash = path.rfind('/'); slash != std::string_view::npos && slash > 0;
         slash = path.rfind('/', slash - 1))
        visit(path.substr(0, slash));
}

} // namespace

void PathOwners::add(std::string path, bool isFolder) {
    // A path added twice keeps both choices, each with its own number.
    choices_[std::move(path)].push_back({count_++, isFolder});
}

std::optional<std::size_t> PathOwners::owner(std::string_view path) const {
    std::optional<std::size_t> first;
    const auto consider = [&](std::string_view candidate, bool byPrefix) {
        const auto it = choices_.find(std::string(candidate));
        if (it == choices_.end()) return;
        // The path itself may own, whatever its kind, but an ancestor only as a folder. With "/a"
        // (folder, 0) and "/a/b" (file, 1), owner("/a/b") first takes 1, then "/a" lowers it to 0.
        for (const auto& choice : it->second)
            if ((!byPrefix || choice.isFolder) && (!first || choice.index < *first)) first = choice.index;
    };
    consider(path, false);
    forEachAncestor(path, [&](std::string_view ancestor) { consider(ancestor, true); });
    return first;
}

bool PathOwners::insideAnother(std::string_view path) const {
    bool inside = false;
    forEachAncestor(path, [&](std::string_view ancestor) {
        // Unlike owner, a chosen file ancestor counts here too.
        inside = inside || choices_.contains(std::string(ancestor));
    });
    return inside;
}

} // namespace pylune
