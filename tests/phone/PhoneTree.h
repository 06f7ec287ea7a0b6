#pragma once

#include "ObjectContent.h"
#include "codec/Bytes.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pylune::phone {

struct PhoneStorage {
    std::uint32_t id = 0;
    std::string description;
    std::string volume;
    std::uint64_t capacity = 0;
    std::uint64_t freeBytes = 0;
    std::uint16_t access = 0; // 0 read-write, 1 read-only
};

// The object formats the phone gives its objects: an association (folder), or undefined.
inline constexpr std::uint16_t folderFormat = 0x3001;
inline constexpr std::uint16_t fileFormat = 0x3000;

struct PhoneObject {
    std::uint32_t handle = 0;
    std::uint32_t storage = 0;
    std::uint32_t parent = 0; // PhoneTree::root for an object in the storage root
    std::string name;         // anything at all: a phone may hold names no computer accepts
    bool folder = false;
    ObjectContent content;
    std::uint64_t size = 0; // announced by SendObjectInfo until the data arrives
    std::string modified = "20240305T140709";
};

// The storages, folders and files of the virtual phone. Handles count up from 1 in the order
// objects are made, and are never reused.
class PhoneTree {
public:
    // The handle that stands for a storage's root folder.
    static constexpr std::uint32_t root = 0xFFFFFFFF;

    std::uint32_t addStorage(std::string description, std::uint64_t capacity, std::uint64_t freeBytes,
                             std::uint16_t access = 0);
    std::uint32_t addFolder(std::uint32_t storage, std::uint32_t parent, std::string name);
    std::uint32_t addFile(std::uint32_t storage, std::uint32_t parent, std::string name, Bytes contents);
    // A file of `size` bytes of the content pattern, seeded with its handle.
    std::uint32_t addFile(std::uint32_t storage, std::uint32_t parent, std::string name, std::uint64_t size);
    // Gives `object` the next handle and puts it in its folder.
    std::uint32_t add(PhoneObject object);
    // Removes the object and everything below it.
    void remove(std::uint32_t handle);

    PhoneStorage* storage(std::uint32_t id);
    const PhoneStorage* storage(std::uint32_t id) const;
    PhoneObject* object(std::uint32_t handle);
    const PhoneObject* object(std::uint32_t handle) const;

    std::vector<std::uint32_t> storageIDs() const;
    // The handles in a folder (or the storage root), in the order they were made.
    std::vector<std::uint32_t> children(std::uint32_t storage, std::uint32_t parent) const;
    // Every handle of the storage.
    std::vector<std::uint32_t> objects(std::uint32_t storage) const;
    // The object at a "/"-separated path such as "/DCIM/a.jpg".
    std::optional<std::uint32_t> find(std::uint32_t storage, std::string_view path) const;

private:
    std::map<std::uint32_t, PhoneStorage> storages_;
    std::map<std::uint32_t, PhoneObject> objects_;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::uint32_t>> children_;
    std::uint32_t nextHandle_ = 1;
};

} // namespace pylune::phone
