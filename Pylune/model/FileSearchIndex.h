#pragma once

#include "device/RemoteFile.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pylune {

// The search keys of a listing's names, made once when the listing arrives so that a keystroke
// in the search field only compares.
class FileSearchIndex {
public:
    void rebuild(const std::vector<RemoteFile>& files);
    // Whether entry `index` of the listing contains `key` (a text::searchKey).
    bool contains(std::size_t index, std::string_view key) const;

private:
    std::vector<std::string> keys_;
};

} // namespace pylune
