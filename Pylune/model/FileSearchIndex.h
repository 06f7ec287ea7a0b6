#pragma once

#include "device/RemoteListing.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pylune {

// The search keys of a listing's names, made once when the listing arrives so that a keystroke
// in the search field only compares: all of them in one text, so a folder of a hundred thousand
// names costs a couple of megabytes.
class FileSearchIndex {
public:
    FileSearchIndex() = default;
    explicit FileSearchIndex(const RemoteListing& files);

    // Whether entry `index` of the listing contains `key` (a text::searchKey).
    bool contains(std::size_t index, std::string_view key) const;

    // text::searchKey of `name`, without the Unicode tables when the name is ASCII.
    static std::string keyOf(std::string_view name);

private:
    std::string keys_;
    std::vector<std::uint32_t> starts_; // one more than the entries: the end of the last key
};

} // namespace pylune
