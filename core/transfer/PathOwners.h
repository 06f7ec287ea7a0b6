#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pylune {

// Which of a list of chosen "/"-separated paths owns a path: the first (in list order) that
// is the path itself or, being a folder, one of its ancestors. Looks at the path's ancestors
// instead of at every chosen path, so that checking n items against n choices stays linear.
class PathOwners {
public:
    void add(std::string path, bool isFolder);
    std::optional<std::size_t> owner(std::string_view path) const;
    // Whether a chosen path other than `path` itself is one of its ancestors.
    bool insideAnother(std::string_view path) const;

private:
    struct Choice {
        std::size_t index;
        bool isFolder;
    };
    std::unordered_map<std::string, std::vector<Choice>> choices_;
    std::size_t count_ = 0;
};

} // namespace pylune
