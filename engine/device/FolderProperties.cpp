/*
 * Checks one streamed GetObjectPropList against a folder's known child handles and builds their
 * items from it. The constructor sorts a (handle, position) index. Each element passed to `take`
 * is then routed through `position` to its child's item and check, or, when the handle is not a
 * child, to `stranger`. Any repeated or mistyped property, unexpected handle or oversized value
 * sets `spoilt_`, after which nothing more is stored. `children`, called once at the end, consumes
 * the object and returns nothing unless every child has all needed properties pointing at this
 * folder and storage.
 */
#include "device/FolderProperties.h"

#include "codec/MTPDate.h"
#include "codec/ObjectDataset.h"
#include "session/Operation.h"

#include <algorithm>
#include <limits>

namespace pylune {
namespace {

constexpr std::uint32_t rootHandle = 0xFFFFFFFF;
// Other storages' root items a root's list may describe: as many as any phone shows.
constexpr std::size_t strangerLimit = 100000;

// The properties a child's check has seen, one bit each.
namespace given {
constexpr std::uint8_t name = 1;
constexpr std::uint8_t size = 2;
constexpr std::uint8_t format = 4;
constexpr std::uint8_t parent = 8;
constexpr std::uint8_t storage = 16;
constexpr std::uint8_t date = 32;
// The date is not needed: a child without one still passes, left undated.
constexpr std::uint8_t needed = name | size | format | parent | storage;
} // namespace given

} // namespace

// Example: with folder 0xFFFFFFFF, a reported 0 is true; with folder 5, a reported 0 is false.
bool liesIn(std::uint32_t reported, std::uint32_t folder) {
    return reported == folder || (folder == rootHandle && reported == 0);
}

FolderProperties::FolderProperties(std::span<const std::uint32_t> handles, std::uint32_t storage,
                                   std::uint32_t folder)
    : storage_(storage)
    , folder_(folder)
    , items_(handles.size())
    , checks_(handles.size()) {
    positions_.reserve(handles.size());
    // Pairs sort by handle; handles are distinct, so the position never breaks a tie.
    for (std::uint32_t i = 0; i < handles.size(); ++i) {
        positions_.emplace_back(handles[i], i);
        items_[i].handle = handles[i];
    }
    // Phones give their handles in ascending order, mostly.
    if (!std::is_sorted(positions_.begin(), positions_.end()))
        std::sort(positions_.begin(), positions_.end());
}

std::optional<std::size_t> FolderProperties::position(std::uint32_t handle) {
    // A phone lists an object's properties together: the last one found is asked first.
    if (last_ < items_.size() && items_[last_].handle == handle) return last_;
    // Every real pair's position is at least 0, so `lower_bound` lands on the first pair with this
    // handle, if there is one.
    const auto it =
        std::lower_bound(positions_.begin(), positions_.end(), std::pair{handle, std::uint32_t{0}});
    if (it == positions_.end() || it->first != handle) return std::nullopt;
    // Remembered so that the next element of the same object skips the search.
    last_ = it->second;
    return last_;
}

bool FolderProperties::once(Check& check, std::uint8_t bit) {
    // A property told twice may be told two ways: neither is trusted.
    if (check.seen & bit) spoilt_ = true;
    check.seen |= bit;
    return !spoilt_;
}

void FolderProperties::stranger(const ObjectProperty& element) {
    // Depth 1 includes the folder itself; its properties are ignored.
    if (element.handle == folder_) return;
    if (folder_ != rootHandle) {
        spoilt_ = true;
        return;
    }
    // A phone lists an object's properties together: the last one found is asked first.
    if (lastStranger_ == nullptr || lastStranger_->first != element.handle) {
        auto found = strangers_.find(element.handle);
        if (found == strangers_.end()) {
            // Bounds the memory a root's list can take.
            if (strangers_.size() >= strangerLimit) {
                spoilt_ = true;
                return;
            }
            // A stranger that never tells a StorageID stays false, and `children` rejects the
            // list.
            found = strangers_.emplace(element.handle, false).first;
        }
        // A pointer into `unordered_map` stays valid across rehashing, so the cache survives later
        // inserts.
        lastStranger_ = &*found;
    }
    // Example: this storage 0x10001 and a stranger telling 0x20001 give true. A later StorageID
    // overwrites the flag.
    if (element.code == property::storageID && element.type == datatype::uint32)
        lastStranger_->second = element.integer != storage_;
}

const std::vector<std::uint16_t> FolderProperties::textsRead{property::objectFileName,
                                                             property::dateModified};

void FolderProperties::take(ObjectProperty& element) {
    if (spoilt_) return;
    const auto at = position(element.handle);
    if (!at) {
        stranger(element);
        return;
    }
    auto& item = items_[*at];
    auto& check = checks_[*at];
    // A needed property of another type than MTP gives it is not read as one.
    const auto typed = [&](std::uint16_t type) {
        // A mismatch spoils the list before `once` marks the property as seen.
        if (element.type != type) spoilt_ = true;
        return !spoilt_;
    };
    switch (element.code) {
    case property::objectFileName:
        if (typed(datatype::string) && once(check, given::name)) item.name = std::move(element.text);
        break;
    case property::objectSize:
        if (typed(datatype::uint64) && once(check, given::size)) {
            // The cast value that follows is never returned, because `children` gives nothing once
            // spoilt.
            if (element.integer > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                spoilt_ = true;
            item.size = static_cast<std::int64_t>(element.integer);
        }
        break;
    case property::objectFormat:
        if (typed(datatype::uint16) && once(check, given::format))
            check.format = static_cast<std::uint16_t>(element.integer);
        break;
    case property::parentObject:
        if (typed(datatype::uint32) && once(check, given::parent))
            check.parent = static_cast<std::uint32_t>(element.integer);
        break;
    case property::storageID:
        if (typed(datatype::uint32) && once(check, given::storage))
            check.storage = static_cast<std::uint32_t>(element.integer);
        break;
    case property::dateModified:
        if (typed(datatype::string) && once(check, given::date)) {
            // An unreadable date leaves the item undated with `modified` 0 instead of spoiling the
            // list.
            const auto modified = dateFromMTP(element.text);
            item.dated = modified.has_value();
            item.modified = modified ? modified->seconds : 0;
        }
        break;
    // Other properties are ignored, even when repeated.
    default:
        break;
    }
}

std::optional<std::vector<ListedItem>> FolderProperties::children() && {
    if (spoilt_) return std::nullopt;
    // A stranger of this same storage would be an item missing from `handles`.
    for (const auto& [handle, otherStorage] : strangers_)
        if (!otherStorage) return std::nullopt;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const auto& check = checks_[i];
        // Example: seen = name|size|format|parent (15) lacks storage, so it differs from 31 and
        // the list is rejected.
        if ((check.seen & given::needed) != given::needed || check.storage != storage_ ||
            !liesIn(check.parent, folder_))
            return std::nullopt;
        // Folders get size 0 whatever the list said.
        items_[i].folder = check.format == ObjectDataset::folderFormat;
        if (items_[i].folder) items_[i].size = 0;
    }
    // The rvalue qualifier lets the items move out; the object is not used afterwards.
    return std::move(items_);
}

} // namespace pylune
