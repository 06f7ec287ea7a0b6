#include "device/FolderListings.h"

#include "transfer/TransferSafety.h"

namespace pylune {

void FolderListing::add(RemoteFile item) {
    keys.insert(TransferSafety::collisionKey(item.name));
    items.push_back(std::move(item));
}

bool FolderListing::collides(std::string_view name) const {
    return keys.contains(TransferSafety::collisionKey(name));
}

const FolderListing* FolderListings::find(std::uint32_t storage, std::uint32_t handle,
                                          std::string_view path) const {
    const auto it = folders_.find(Key{storage, handle, std::string(path)});
    return it == folders_.end() ? nullptr : &it->second;
}

const FolderListing& FolderListings::store(std::uint32_t storage, std::uint32_t handle, std::string path,
                                           FolderListing listing) {
    return folders_.insert_or_assign(Key{storage, handle, std::move(path)}, std::move(listing)).first->second;
}

void FolderListings::created(std::uint32_t storage, std::uint32_t parent, std::string_view parentPath,
                             const RemoteFile& item) {
    if (const auto it = folders_.find(Key{storage, parent, std::string(parentPath)}); it != folders_.end())
        it->second.add(item);
    if (item.isFolder) store(storage, item.objectId, item.path, {});
}

} // namespace pylune
