#include "codec/MTPReader.h"
#include "codec/MTPWriter.h"
#include "codec/ObjectDataset.h"
#include "codec/StorageDataset.h"
#include "device/PyluneEngine.h"
#include "error/MTPError.h"
#include "text/NaturalOrder.h"
#include "text/Unicode.h"
#include "transfer/PathOwners.h"
#include "transfer/TransferSafety.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <unordered_set>

namespace pylune {
namespace {

constexpr std::size_t maximumHandles = 200000;
constexpr int maximumDepth = 256;
constexpr std::uint16_t folderFormat = 0x3001;
constexpr std::uint16_t objectSizeProperty = 0xDC04;
constexpr std::uint16_t fileNameProperty = 0xDC07;

const RemoteFile& rootItem() {
    static const RemoteFile item("", "/", 0, true, PyluneEngine::root, "");
    return item;
}

} // namespace

void PyluneEngine::requirePhoneNameLength(std::string_view name) {
    // Only a name the safe-name rule passes is measured here: any other (a control character,
    // more than 255 bytes) is refused by that rule, with its own text, where names are checked.
    try {
        TransferSafety::validateName(name);
    } catch (const MTPError&) {
        return;
    }
    try {
        MTPWriter writer;
        writer.string(name);
    } catch (const MTPError&) {
        // Caught here, before any transaction, so a long name cannot end the connection.
        throw MTPError(code::General, "“" + std::string(name) +
                                          "” is too long for your phone. Names there must fit in 254 UTF-16 "
                                          "code units.");
    }
}

void PyluneEngine::writable(std::uint32_t storage, std::int64_t bytes) {
    const auto info = decodeStorage(usableSession().get(Operation::GetStorageInfo, {storage}), storage).Info;
    if (info.AccessCapability && *info.AccessCapability != 0)
        throw MTPError(code::General, "This storage is read-only.");
    if (bytes < 0 || static_cast<std::uint64_t>(bytes) > info.FreeSpaceInBytes)
        throw MTPError(code::StorageFull, "There isn’t enough space for this transfer.");
}

RemoteFile PyluneEngine::metadata(std::uint32_t handle, std::uint32_t storage, std::uint32_t parent,
                                  std::string_view path) {
    const ObjectDataset object(usableSession().get(Operation::GetObjectInfo, {handle}));
    const bool parentMatches = object.parent == parent || (parent == root && object.parent == 0);
    if (object.storage != storage || !parentMatches)
        throw MTPError(code::Protocol, "The device returned an object outside the requested folder.");
    const bool folder = object.format == folderFormat;
    std::uint64_t size = object.size;
    if (!folder && size == 0xFFFFFFFF) {
        const auto value = usableSession().get(Operation::GetObjectPropValue, {handle, objectSizeProperty});
        MTPReader reader(value);
        size = reader.integer<std::uint64_t>();
        reader.finished();
        if (size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw MTPError(code::Protocol, "The file size is outside the supported range.");
    }
    return RemoteFile(object.name, TransferSafety::child(object.name, path),
                      folder ? 0 : static_cast<std::int64_t>(size), folder, handle, object.isoDate());
}

const FolderListing& PyluneEngine::children(std::uint32_t storage, std::uint32_t handle,
                                            std::string_view path) {
    if (const auto* known = listings_.find(storage, handle, path)) return *known;

    const auto data = usableSession().get(Operation::GetObjectHandles, {storage, 0, handle});
    MTPReader reader(data);
    const auto handles = reader.array<std::uint32_t>();
    reader.finished();
    std::unordered_set<std::uint32_t> distinct(handles.begin(), handles.end());
    const bool invalid = handles.size() > maximumHandles || distinct.size() != handles.size() ||
                         distinct.contains(0) || distinct.contains(root) || distinct.contains(handle);
    if (invalid) throw MTPError(code::Protocol, "Invalid or cyclic object handle list.");

    std::vector<RemoteFile> items;
    items.reserve(handles.size());
    for (const auto child : handles) {
        items.push_back(metadata(child, storage, handle, path));
        emit("preprocess", JSONValue::object({{"fullPath", JSONValue::string(items.back().path)}}));
    }

    std::vector<text::NaturalKey> keys;
    keys.reserve(items.size());
    for (const auto& item : items)
        keys.emplace_back(item.name);
    std::vector<std::size_t> order(items.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });

    FolderListing listing;
    for (const auto index : order)
        if (!listing.add(std::move(items[index])))
            throw MTPError(code::Protocol, "Ambiguous filenames in the device folder.");
    return listings_.store(storage, handle, std::string(path), std::move(listing));
}

RemoteFile PyluneEngine::resolve(std::string_view path, std::uint32_t storage) {
    TransferSafety::validateRemotePath(path);
    RemoteFile current = rootItem();
    if (path == "/") return current;
    std::string_view rest = path.substr(1);
    for (;;) {
        const auto slash = rest.find('/');
        const auto component = rest.substr(0, slash);
        if (!current.isFolder) throw MTPError(code::General, "A component of the path is not a folder.");
        const auto* match = children(storage, current.objectId, current.path).find(component);
        if (match == nullptr)
            throw MTPError(code::NotFound, "“" + std::string(path) + "” no longer exists on your phone.");
        current = *match;
        if (slash == std::string_view::npos) return current;
        rest.remove_prefix(slash + 1);
    }
}

std::vector<RemoteFile> PyluneEngine::list(std::uint32_t storage, std::string_view path, bool recursive,
                                           bool filter) {
    const auto folder = resolve(path, storage);
    if (!folder.isFolder) throw MTPError(code::General, "Choose a folder to browse.");
    Walk state{storage, recursive, filter, {folder.objectId}, {}};
    walk(state, folder, 0);
    return std::move(state.result);
}

void PyluneEngine::walk(Walk& state, const RemoteFile& folder, int depth) {
    if (depth > maximumDepth) throw MTPError(code::Protocol, "The folder tree exceeds the depth limit.");
    // Stored listings stay where they are while deeper folders are listed.
    const auto& items = children(state.storage, folder.objectId, folder.path).items();
    for (const auto& child : items) {
        if (!state.visited.insert(child.objectId).second || state.visited.size() > maximumHandles)
            throw MTPError(code::Protocol, "Cyclic or excessively large folder tree.");
        if (state.filter && excludedNames_.contains(child.name)) continue;
        state.result.push_back(child);
        if (state.recursive && child.isFolder) walk(state, child, depth + 1);
    }
}

void PyluneEngine::assertAbsent(std::string_view name, std::uint32_t storage, const RemoteFile& parent) {
    TransferSafety::validateName(name);
    if (!parent.isFolder) throw MTPError(code::General, "The destination is not a folder.");
    if (children(storage, parent.objectId, parent.path).collides(name))
        throw MTPError(code::Collision, std::string(name));
}

std::uint32_t PyluneEngine::sendObjectInfo(std::uint32_t storage, const RemoteFile& parent,
                                           std::string_view name, bool folder, std::uint64_t size,
                                           const Date& modified) {
    const auto info = ObjectDataset::encode(storage, parent.objectId, name, folder, size, modified);
    const auto answer = usableSession().send(Operation::SendObjectInfo, {storage, parent.objectId}, info);
    const bool parentMatches =
        answer.size() == 3 && (answer[1] == parent.objectId || (parent.objectId == root && answer[1] == 0));
    // A handle the phone already gave another object would put what follows somewhere else.
    if (!parentMatches || answer[0] != storage || answer[2] == 0 || answer[2] == root ||
        listings_.knows(answer[2])) {
        close();
        throw MTPError(code::Protocol, "The device returned an invalid new object handle.");
    }
    const auto handle = answer[2];
    const auto path = TransferSafety::child(name, parent.path);
    listings_.created(storage, parent.objectId, parent.path,
                      RemoteFile(std::string(name), path, folder ? 0 : static_cast<std::int64_t>(size),
                                 folder, handle, internetDate(modified)));
    return handle;
}

void PyluneEngine::makeDirectory(std::uint32_t storage, std::string_view path) {
    TransferSafety::validateRemotePath(path);
    if (path == "/") throw MTPError(code::Collision, "The storage root already exists.");
    const auto name = paths::lastComponent(path);
    requirePhoneNameLength(name);
    writable(storage, 0);
    const auto parent = resolve(paths::parent(path), storage);
    assertAbsent(name, storage, parent);
    sendObjectInfo(storage, parent, name, true, 0, Date::now());
}

void PyluneEngine::rename(std::uint32_t storage, std::string_view path, std::string_view name) {
    requirePhoneNameLength(name);
    writable(storage, 0);
    TransferSafety::validateName(name);
    if (path == "/") throw MTPError(code::General, "The storage root cannot be renamed.");
    const auto item = resolve(path, storage);
    // Unchanged as Unicode text (a canonically equivalent spelling included): nothing to do.
    if (text::composed(item.name) == text::composed(name)) return;
    assertAbsent(name, storage, resolve(item.parentPath, storage));
    if (!device_ || !device_->operations.contains(static_cast<std::uint16_t>(Operation::SetObjectPropValue)))
        throw MTPError(code::General, "This phone does not support renaming files through MTP.");
    MTPWriter value;
    value.string(name);
    usableSession().send(Operation::SetObjectPropValue, {item.objectId, fileNameProperty}, value.data());
}

void PyluneEngine::remove(std::uint32_t storage, const std::vector<std::string>& paths) {
    writable(storage, 0);
    std::vector<RemoteFile> items;
    items.reserve(paths.size());
    for (const auto& path : paths) {
        if (path == "/") throw MTPError(code::General, "The storage root cannot be deleted.");
        items.push_back(resolve(path, storage));
    }
    PathOwners chosen;
    for (const auto& item : items)
        chosen.add(item.path, item.isFolder);
    std::unordered_set<std::uint32_t> deleted;
    for (const auto& item : items) {
        // Deleting a folder removes what is inside it; the same object named twice goes once.
        if (chosen.insideAnother(item.path) || !deleted.insert(item.objectId).second) continue;
        usableSession().command(Operation::DeleteObject, {item.objectId, 0});
    }
}

} // namespace pylune
