#include "device/FolderListings.h"

#include "text/Unicode.h"
#include "transfer/TransferSafety.h"

namespace pylune {

bool FolderListing::add(RemoteFile item) {
    if (!byName_.try_emplace(text::composed(item.name), items_.size()).second) return false;
    keys_.insert(TransferSafety::collisionKey(item.name));
    items_.push_back(std::move(item));
    return true;
}

const RemoteFile* FolderListing::find(std::string_view name) const {
    const auto it = byName_.find(text::composed(name));
    return it == byName_.end() ? nullptr : &items_[it->second];
}

bool FolderListing::collides(std::string_view name) const {
    return keys_.contains(TransferSafety::collisionKey(name));
}

const FolderListing* FolderListings::find(std::uint32_t storage, std::uint32_t handle,
                                          std::string_view path) const {
    const auto it = folders_.find(Key{storage, handle, std::string(path)});
    return it == folders_.end() ? nullptr : &it->second;
}

const FolderListing& FolderListings::store(std::uint32_t storage, std::uint32_t handle, std::string path,
                                           FolderListing listing) {
    handles_.insert(handle);
    for (const auto& item : listing.items())
        handles_.insert(item.objectId);
    return folders_.insert_or_assign(Key{storage, handle, std::move(path)}, std::move(listing)).first->second;
}

void FolderListings::created(std::uint32_t storage, std::uint32_t parent, std::string_view parentPath,
                             const RemoteFile& item) {
    if (const auto it = folders_.find(Key{storage, parent, std::string(parentPath)}); it != folders_.end())
        it->second.add(item);
    handles_.insert(item.objectId);
    if (item.isFolder) store(storage, item.objectId, item.path, {});
}

bool FolderListings::knows(std::uint32_t handle) const {
    return handles_.contains(handle);
}

} // namespace pylune
