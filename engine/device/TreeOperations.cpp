#include "codec/MTPWriter.h"
#include "codec/ObjectDataset.h"
#include "codec/StorageDataset.h"
#include "device/PyluneEngine.h"
#include "error/MTPError.h"
#include "text/Unicode.h"
#include "transfer/PathOwners.h"
#include "transfer/TransferSafety.h"

#include <unordered_set>

namespace pylune {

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

void PyluneEngine::assertAbsent(std::string_view name, std::uint32_t storage, const RemoteFile& parent) {
    TransferSafety::validateName(name);
    if (!parent.isFolder) throw MTPError(code::General, "The destination is not a folder.");
    if (children(storage, parent.objectId, parent.path).collides(name, nameRoom_))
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
    ListedItem item(std::string(name), folder ? 0 : static_cast<std::int64_t>(size), folder, handle,
                    modified);
    // The phone will list it as it lists every name as long.
    if (nameRoom_ && text::utf16Length(name) >= *nameRoom_)
        item.keptUnits = static_cast<std::uint16_t>(text::utf16Length(text::utf16Prefix(name, *nameRoom_)));
    listings_.created(storage, parent.objectId, parent.path, item, TransferSafety::child(name, parent.path));
    if (folder) created(storage, parent, handle, name);
    return handle;
}

void PyluneEngine::created(std::uint32_t storage, const RemoteFile& parent, std::uint32_t handle,
                           std::string_view name) {
    // A phone that cuts names keeps as many units of every long one. Names this short fit any
    // phone's ObjectInfo, and one no longer than a name already listed whole fits this phone's.
    constexpr std::size_t alwaysWhole = 64;
    const auto units = text::utf16Length(name);
    if (nameRoom_ || units <= std::max(alwaysWhole, wholeName_)) return;
    const ObjectDataset object(usableSession().get(Operation::GetObjectInfo, {handle}));
    noteName(object);
    if (object.nameRoom != 0)
        listings_.markCut(storage, parent.objectId, parent.path, name,
                          static_cast<std::uint16_t>(text::utf16Length(object.name)));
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
    usableSession().send(Operation::SetObjectPropValue, {item.objectId, property::objectFileName},
                         value.data());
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
