/*
 * Pairs a shared listing with ascending entry indexes, and answers membership through the
 * listing's path lookup followed by a binary search of those indexes.
 */
#include "model/VisibleFiles.h"

#include <algorithm>
#include <numeric>

namespace pylune {

VisibleFiles::VisibleFiles()
    : listing_(std::make_shared<const RemoteListing>())
    , indexes_(std::make_shared<const std::vector<std::uint32_t>>()) {}

VisibleFiles::VisibleFiles(std::shared_ptr<const RemoteListing> listing,
                           std::shared_ptr<const std::vector<std::uint32_t>> indexes)
    : listing_(std::move(listing))
    , indexes_(std::move(indexes)) {}

VisibleFiles VisibleFiles::all(std::shared_ptr<const RemoteListing> listing) {
    // Fills 0 to size−1, so a 3-entry listing gives {0, 1, 2}, already ascending as contains
    // requires.
    auto indexes = std::make_shared<std::vector<std::uint32_t>>(listing->size());
    std::iota(indexes->begin(), indexes->end(), std::uint32_t{0});
    return VisibleFiles(std::move(listing), std::move(indexes));
}

bool VisibleFiles::contains(std::string_view path) const {
    const auto index = listing_->find(path);
    // A path the listing lacks gives false without searching the indexes.
    return index &&
           std::binary_search(indexes_->begin(), indexes_->end(), static_cast<std::uint32_t>(*index));
}

} // namespace pylune
