// Reading the phone's folders: a folder's handles, then its children's properties in one
// GetObjectPropList where the phone offers it and its answer can be trusted, else one
// GetObjectInfo per child; path resolution and walks on top of that.

#include "codec/MTPDate.h"
#include "codec/MTPReader.h"
#include "codec/ObjectDataset.h"
#include "codec/ObjectPropList.h"
#include "device/FolderProperties.h"
#include "device/PyluneEngine.h"
#include "error/MTPError.h"
#include "session/ResponseFailure.h"
#include "text/Unicode.h"
#include "transfer/TransferSafety.h"

#include <algorithm>
#include <limits>

namespace pylune {
namespace {

constexpr std::size_t maximumHandles = 200000;
constexpr int maximumDepth = 256;
constexpr std::uint32_t depthOfChildren = 1;

const RemoteFile& rootItem() {
    static const RemoteFile item("", "/", 0, true, PyluneEngine::root, "");
    return item;
}

} // namespace

ListedItem PyluneEngine::metadata(std::uint32_t handle, std::uint32_t storage, std::uint32_t parent) {
    if (objectLists_)
        if (auto item = objectListed(handle, storage, parent)) return std::move(*item);
    const ObjectDataset object(usableSession().get(Operation::GetObjectInfo, {handle}));
    if (object.storage != storage || !liesIn(object.parent, parent))
        throw MTPError(code::Protocol, "The device returned an object outside the requested folder.");
    const bool folder = object.folder();
    // ObjectCompressedSize has 32 bits, and a phone may keep the low ones of a larger size there
    // instead of 0xFFFFFFFF (umtp-responder does): where the phone tells the 64-bit size as
    // well, that is the size.
    std::int64_t size = object.size;
    if (!folder && object.size == ObjectDataset::unstatedSize) {
        size = objectSize(handle);
    } else if (!folder && sizeValues_) {
        try {
            size = objectSize(handle);
        } catch (const ResponseFailure&) {
            // A phone that offers property values but not this one: the 32-bit field is all
            // there is, here and for the rest of the connection.
            if (!session_->valid()) throw;
            sizeValues_ = false;
        }
    }
    noteName(object);
    ListedItem item(object.name, folder ? 0 : size, folder, handle, dateFromMTP(object.modified));
    if (object.nameRoom != 0) item.keptUnits = static_cast<std::uint16_t>(text::utf16Length(object.name));
    return item;
}

void PyluneEngine::noteName(const ObjectDataset& object) {
    if (object.nameRoom != 0)
        nameRoom_ = object.nameRoom;
    else if (object.name.size() > wholeName_)
        wholeName_ = std::max(wholeName_, text::utf16Length(object.name));
}

std::int64_t PyluneEngine::objectSize(std::uint32_t handle) {
    const auto value = usableSession().get(Operation::GetObjectPropValue, {handle, property::objectSize});
    MTPReader reader(value);
    const auto size = reader.integer<std::uint64_t>();
    reader.finished();
    if (size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        throw MTPError(code::Protocol, "The file size is outside the supported range.");
    return static_cast<std::int64_t>(size);
}

std::optional<ListedItem> PyluneEngine::objectListed(std::uint32_t handle, std::uint32_t storage,
                                                     std::uint32_t parent) {
    const std::uint32_t object[] = {handle};
    FolderProperties properties(object, storage, parent);
    // A list of one object says nothing of any other.
    bool foreign = false;
    ObjectPropListReader reader(
        [&](ObjectProperty& element) {
            if (element.handle == handle)
                properties.take(element);
            else
                foreign = true;
        },
        FolderProperties::textsRead);
    auto& session = usableSession();
    try {
        session.receive(Operation::GetObjectPropList, {handle, 0, property::all, 0, 0}, std::nullopt,
                        [&](ByteView piece) { reader.read(piece); });
        reader.finish();
        if (auto items = std::move(properties).children(); items && !foreign)
            return std::move(items->front());
    } catch (const ResponseFailure&) {
        if (!session.valid()) throw;
    } catch (const MTPError&) {
        if (!reader.failed() || !session.valid()) throw;
        // A string this one object's list could not hold whole (umtp-responder cuts a long
        // name there without a terminator): the object is read the other way, and the next
        // asked as before.
        return std::nullopt;
    }
    objectLists_ = false;
    return std::nullopt;
}

std::optional<std::vector<ListedItem>>
PyluneEngine::propertyListed(std::uint32_t storage, std::uint32_t folder,
                             const std::vector<std::uint32_t>& handles) {
    FolderProperties properties(handles, storage, folder);
    ObjectPropListReader reader([&](ObjectProperty& element) { properties.take(element); },
                                FolderProperties::textsRead);
    auto& session = usableSession();
    try {
        session.receive(Operation::GetObjectPropList, {folder, 0, property::all, 0, depthOfChildren},
                        std::nullopt, [&](ByteView piece) { reader.read(piece); });
        reader.finish();
        if (auto children = std::move(properties).children()) return children;
    } catch (const ResponseFailure&) {
        // Refused (depth not supported, operation not supported, or any other answer): a phone
        // still in step is asked the other way, which may still be a list of one object.
        if (!session.valid()) throw;
        propertyLists_ = false;
        return std::nullopt;
    } catch (const MTPError&) {
        // A list that cannot be read, when the phone still finished the transaction in step.
        if (!reader.failed() || !session.valid()) throw;
    }
    // A phone that lists a folder wrongly once is not trusted with another, nor with one object.
    propertyLists_ = false;
    objectLists_ = false;
    return std::nullopt;
}

FolderListing PyluneEngine::readFolder(std::uint32_t storage, std::uint32_t handle, std::string_view path) {
    const auto data = usableSession().get(Operation::GetObjectHandles, {storage, 0, handle});
    MTPReader reader(data);
    const auto handles = reader.array<std::uint32_t>();
    reader.finished();
    auto sorted = handles;
    std::sort(sorted.begin(), sorted.end());
    const bool invalid = handles.size() > maximumHandles ||
                         std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end() ||
                         std::binary_search(sorted.begin(), sorted.end(), 0) ||
                         std::binary_search(sorted.begin(), sorted.end(), root) ||
                         std::binary_search(sorted.begin(), sorted.end(), handle);
    if (invalid) throw MTPError(code::Protocol, "Invalid or cyclic object handle list.");
    sorted.clear();
    sorted.shrink_to_fit();

    // Each item is announced as it is read (from the list, as soon as the list is trusted), so
    // a listing that fails later has already announced the items before the failure. Its path
    // is made with its name checked, which is the only check of a name from the list.
    const auto announceItem = [&](const ListedItem& item) {
        announce(TransferSafety::child(item.name, path));
    };
    std::optional<std::vector<ListedItem>> listed;
    if (propertyLists_ && !handles.empty()) listed = propertyListed(storage, handle, handles);
    if (listed) {
        for (const auto& item : *listed)
            announceItem(item);
    } else {
        listed.emplace();
        listed->reserve(handles.size());
        for (const auto child : handles) {
            listed->push_back(metadata(child, storage, handle));
            announceItem(listed->back());
        }
    }
    return FolderListing(std::move(*listed));
}

const FolderListing& PyluneEngine::children(std::uint32_t storage, std::uint32_t handle,
                                            std::string_view path) {
    if (const auto* known = listings_.find(storage, handle, path)) return *known;
    return listings_.store(storage, handle, std::string(path), readFolder(storage, handle, path));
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
        current = match->file(current.path);
        if (slash == std::string_view::npos) return current;
        rest.remove_prefix(slash + 1);
    }
}

WalkResult PyluneEngine::list(std::uint32_t storage, std::string_view path, bool recursive, bool filter) {
    const auto folder = resolve(path, storage);
    if (!folder.isFolder) throw MTPError(code::General, "Choose a folder to browse.");
    Walk state{storage, recursive, filter, {folder.objectId}, {}};
    walk(state, folder.path, folder.objectId, 0);
    return std::move(state.result);
}

void PyluneEngine::walk(Walk& state, const std::string& path, std::uint32_t handle, int depth) {
    if (depth > maximumDepth) throw MTPError(code::Protocol, "The folder tree exceeds the depth limit.");
    // A folder this request has listed already is read from there; any other is listed for
    // the walk alone, and its items move into the result instead of being copied.
    const auto* known = listings_.find(state.storage, handle, path);
    FolderListing read;
    if (!known) read = readFolder(state.storage, handle, path);
    const auto& listing = known ? *known : read;
    const auto folder = state.result.folder(path);
    for (std::size_t i = 0; i < listing.size(); ++i) {
        const auto& child = listing[i];
        if (!state.visited.insert(child.handle).second || state.visited.size() > maximumHandles)
            throw MTPError(code::Protocol, "Cyclic or excessively large folder tree.");
        if (state.filter && excludedNames_.contains(child.name)) continue;
        const bool descend = state.recursive && child.folder;
        const auto childHandle = child.handle;
        const auto childPath = descend ? TransferSafety::child(child.name, path) : std::string();
        state.result.add(known ? child : read.take(i), folder);
        if (descend) walk(state, childPath, childHandle, depth + 1);
    }
}

} // namespace pylune
