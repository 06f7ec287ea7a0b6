#pragma once

#include "device/EntryIterator.h"
#include "device/RemoteListing.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace pylune {

// The entries of a listing that the model shows, in the listing's order: the listing itself,
// shared, and the indexes of the entries that pass. Copies share both, so handing it around
// costs nothing, and it stays valid however the model's fields change afterwards.
class VisibleFiles {
public:
    using Iterator = EntryIterator<VisibleFiles>;

    VisibleFiles();
    VisibleFiles(std::shared_ptr<const RemoteListing> listing,
                 std::shared_ptr<const std::vector<std::uint32_t>> indexes);
    // Every entry of `listing`.
    static VisibleFiles all(std::shared_ptr<const RemoteListing> listing);

    const std::shared_ptr<const RemoteListing>& listing() const { return listing_; }
    // Listing indexes, ascending.
    const std::vector<std::uint32_t>& indexes() const { return *indexes_; }

    std::size_t size() const { return indexes_->size(); }
    bool empty() const { return indexes_->empty(); }
    // The `position`-th entry shown, as a record.
    RemoteFile operator[](std::size_t position) const { return (*listing_)[(*indexes_)[position]]; }
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, size()}; }

    // Whether the entry with this path is shown.
    bool contains(std::string_view path) const;

private:
    std::shared_ptr<const RemoteListing> listing_;
    std::shared_ptr<const std::vector<std::uint32_t>> indexes_;
};

} // namespace pylune
