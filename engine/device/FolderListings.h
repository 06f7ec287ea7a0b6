#pragma once

#include "device/RemoteFile.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace pylune {

// One phone folder as listed: its items in name order (then any this request created), with
// indexes by canonical name and by collision key.
class FolderListing {
public:
    const std::vector<RemoteFile>& items() const { return items_; }
    // False when an item of a canonically equal name is already there.
    bool add(RemoteFile item);
    // The item whose name equals `name` as Unicode text (canonically equivalent spellings match).
    const RemoteFile* find(std::string_view name) const;
    bool collides(std::string_view name) const;

private:
    std::vector<RemoteFile> items_;
    std::unordered_map<std::string, std::size_t> byName_;
    std::unordered_set<std::string> keys_;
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
    // Records an item this request created in a folder it has listed (a new folder is
    // recorded as listed and empty).
    void created(std::uint32_t storage, std::uint32_t parent, std::string_view parentPath,
                 const RemoteFile& item);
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
