#pragma once

#include "device/ListedItem.h"
#include "device/RemoteFile.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pylune {

// What one walk found, in pre-order, kept as the listed items and their folders' paths rather
// than as records: a walk of 100,000 items is written out once, as the "done" line is, and is
// never a JSON tree or a second listing in memory.
class WalkResult {
public:
    // Numbers a folder whose items follow; the number is given to `add`.
    std::uint32_t folder(std::string path);
    void add(ListedItem item, std::uint32_t folder);

    std::size_t size() const { return items_.size(); }
    std::vector<RemoteFile> files() const;
    // The JSON array of the items' records, byte for byte what writing `files()` as JSON gives,
    // handed to `out` in pieces.
    void write(const std::function<void(std::string_view)>& out) const;

private:
    struct Item {
        ListedItem item;
        std::uint32_t folder;
    };

    std::vector<std::string> folders_;
    std::vector<Item> items_;
};

} // namespace pylune
