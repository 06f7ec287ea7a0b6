#pragma once

#include "device/ListedItem.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <vector>

namespace pylune {

// One phone folder as listed: its items in name order (then any this request created), found
// by canonical name and by collision key. A folder of 100,000 items is held whole, so the
// indexes are hashes beside the items, and the one of collision keys is made only when asked.
class FolderListing {
public:
    FolderListing() = default;
    // `items` in the phone's order. Fails with ("Protocol", "Ambiguous filenames in the device
    // folder.") when two names are equal as Unicode text.
    explicit FolderListing(std::vector<ListedItem> items);

    std::size_t size() const { return order_.size(); }
    const ListedItem& operator[](std::size_t position) const { return items_[order_[position]]; }
    // Moves the item out, for a listing that is read once and let go: it finds names no more.
    ListedItem take(std::size_t position) { return std::move(items_[order_[position]]); }
    // False when an item of a canonically equal name is already there.
    bool add(ListedItem item);
    // The item whose name equals `name` as Unicode text (canonically equivalent spellings match).
    const ListedItem* find(std::string_view name) const;
    // Whether a new item of this name would collide with one here: its collision key is an
    // item's, or the phone would list it as it lists one (a listed name it cut, or, with
    // `nameRoom`, the units a phone that cuts names keeps of every long one).
    bool collides(std::string_view name, std::optional<std::size_t> nameRoom = std::nullopt) const;
    // The item of this name (as `find` finds it) is listed by the phone as the start of its
    // name, `units` long.
    void markCut(std::string_view name, std::uint16_t units);

private:
    struct Hashed {
        std::uint64_t hash;
        std::uint32_t item;
        friend auto operator<=>(const Hashed&, const Hashed&) = default;
    };

    std::vector<ListedItem> items_; // the phone's order, then those added
    std::vector<std::uint32_t> order_;
    std::vector<std::uint32_t> cut_;   // the items the phone lists by the start of their names
    std::vector<Hashed> names_;        // by canonical name, sorted
    mutable std::vector<Hashed> keys_; // by collision key, sorted, once asked for
    mutable bool keyed_ = false;
};

// The folders one request has listed, kept current with the objects the request itself
// creates, so that no folder is listed twice within a request: a transfer of n items into
// or out of a folder of m items then costs about n + m transactions instead of n × m.
// A folder is known by storage, handle and path together, so that a phone that reports one
// handle at two places is asked again rather than trusted.
class FolderListings {
public:
    const FolderListing* find(std::uint32_t storage, std::uint32_t handle, std::string_view path) const;
    const FolderListing& store(std::uint32_t storage, std::uint32_t handle, std::string path,
                               FolderListing listing);
    // Records an item this request created at `path` in a folder it has listed (a new folder
    // is recorded as listed and empty).
    void created(std::uint32_t storage, std::uint32_t parent, std::string_view parentPath,
                 const ListedItem& item, std::string path);
    // The item this request created at `path`, as `FolderListing::markCut`.
    void markCut(std::uint32_t storage, std::uint32_t parent, std::string_view parentPath,
                 std::string_view name, std::uint16_t units);
    // Whether the handle is that of a folder listed or of an item seen in one.
    bool knows(std::uint32_t handle) const;
    void clear() {
        folders_.clear();
        handles_.clear();
    }

private:
    using Key = std::tuple<std::uint32_t, std::uint32_t, std::string>;
    std::map<Key, FolderListing, std::less<>> folders_;
    std::unordered_set<std::uint32_t> handles_; // of the folders and of their items
};

} // namespace pylune
