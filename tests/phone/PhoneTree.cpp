/*
 * Keeps a phone's storages and objects in maps keyed by id and handle, plus a child list per
 * (storage, parent) pair that preserves creation order. Every insertion goes through add, which
 * checks the storage and parent folder, assigns the next handle and files the object under its
 * parent. remove unwinds both maps recursively. Lookups return null or nullopt for unknown ids and
 * do not throw.
 */
#include "PhoneTree.h"

#include <algorithm>
#include <stdexcept>

namespace pylune::phone {

std::uint32_t PhoneTree::addStorage(std::string description, std::uint64_t capacity, std::uint64_t freeBytes,
                                    std::uint16_t access) {
    // Storage ids as phones number them: physical storage n, logical storage 1.
    const auto id = static_cast<std::uint32_t>(((storages_.size() + 1) << 16) | 1);
    storages_[id] =
        PhoneStorage{id, std::move(description), "volume-" + std::to_string(id), capacity, freeBytes, access};
    return id;
}

std::uint32_t PhoneTree::addFolder(std::uint32_t storage, std::uint32_t parent, std::string name) {
    PhoneObject folder;
    folder.storage = storage;
    folder.parent = parent;
    folder.name = std::move(name);
    folder.folder = true;
    return add(std::move(folder));
}

std::uint32_t PhoneTree::addFile(std::uint32_t storage, std::uint32_t parent, std::string name,
                                 Bytes contents) {
    PhoneObject file;
    file.storage = storage;
    file.parent = parent;
    file.name = std::move(name);
    file.size = contents.size();
    file.content = ObjectContent::stored(std::move(contents));
    return add(std::move(file));
}

std::uint32_t PhoneTree::addFile(std::uint32_t storage, std::uint32_t parent, std::string name,
                                 std::uint64_t size) {
    PhoneObject file;
    file.storage = storage;
    file.parent = parent;
    file.name = std::move(name);
    file.size = size;
    // nextHandle_ is the handle add is about to assign, so the pattern's seed equals the file's
    // handle.
    file.content = ObjectContent::pattern(size, nextHandle_);
    return add(std::move(file));
}

std::uint32_t PhoneTree::add(PhoneObject object) {
    if (!storage(object.storage)) throw std::invalid_argument("no storage " + std::to_string(object.storage));
    // A parent must be root or an existing folder on the same storage; root is accepted for any
    // existing storage.
    if (object.parent != root) {
        const auto* parent = this->object(object.parent);
        if (!parent || !parent->folder || parent->storage != object.storage)
            throw std::invalid_argument("no folder " + std::to_string(object.parent));
    }
    object.handle = nextHandle_++;
    // Children are keyed by (storage, parent) because every storage shares the same root handle.
    children_[{object.storage, object.parent}].push_back(object.handle);
    const auto handle = object.handle;
    objects_.emplace(handle, std::move(object));
    return handle;
}

void PhoneTree::remove(std::uint32_t handle) {
    const auto found = objects_.find(handle);
    if (found == objects_.end()) return;
    const auto key = std::pair{found->second.storage, handle};
    if (const auto below = children_.find(key); below != children_.end()) {
        // The list is copied because each recursive remove erases its child from this very vector.
        const auto handles = below->second;
        for (const auto child : handles)
            remove(child);
        // Once its children are gone, the object's own (now empty) child list is dropped.
        children_.erase(key);
    }
    auto& siblings = children_[{found->second.storage, found->second.parent}];
    siblings.erase(std::remove(siblings.begin(), siblings.end(), handle), siblings.end());
    // found is still valid here, since erasing other map entries does not invalidate it.
    objects_.erase(found);
}

PhoneStorage* PhoneTree::storage(std::uint32_t id) {
    const auto found = storages_.find(id);
    return found == storages_.end() ? nullptr : &found->second;
}

const PhoneStorage* PhoneTree::storage(std::uint32_t id) const {
    const auto found = storages_.find(id);
    return found == storages_.end() ? nullptr : &found->second;
}

PhoneObject* PhoneTree::object(std::uint32_t handle) {
    const auto found = objects_.find(handle);
    return found == objects_.end() ? nullptr : &found->second;
}

const PhoneObject* PhoneTree::object(std::uint32_t handle) const {
    const auto found = objects_.find(handle);
    return found == objects_.end() ? nullptr : &found->second;
}

std::vector<std::uint32_t> PhoneTree::storageIDs() const {
    std::vector<std::uint32_t> ids;
    for (const auto& [id, storage] : storages_)
        ids.push_back(id);
    return ids;
}

std::vector<std::uint32_t> PhoneTree::children(std::uint32_t storage, std::uint32_t parent) const {
    const auto found = children_.find({storage, parent});
    return found == children_.end() ? std::vector<std::uint32_t>{} : found->second;
}

// This is a full scan, and handles come out in ascending order.
std::vector<std::uint32_t> PhoneTree::objects(std::uint32_t storage) const {
    std::vector<std::uint32_t> handles;
    for (const auto& [handle, object] : objects_)
        if (object.storage == storage) handles.push_back(handle);
    return handles;
}

std::optional<std::uint32_t> PhoneTree::find(std::uint32_t storage, std::string_view path) const {
    std::uint32_t current = root;
    // Repeated or trailing slashes are skipped. Each segment is looked up among the current
    // folder's children; when names repeat, the first match in creation order wins.
    while (!path.empty()) {
        if (path.front() == '/') {
            path.remove_prefix(1);
            continue;
        }
        const auto name = path.substr(0, path.find('/'));
        path.remove_prefix(name.size());
        const auto handles = children(storage, current);
        const auto match = std::find_if(handles.begin(), handles.end(),
                                        [&](std::uint32_t handle) { return object(handle)->name == name; });
        if (match == handles.end()) return std::nullopt;
        current = *match;
    }
    // An empty path, or one made only of slashes, never leaves root and gives nullopt.
    return current == root ? std::nullopt : std::optional(current);
}

} // namespace pylune::phone
