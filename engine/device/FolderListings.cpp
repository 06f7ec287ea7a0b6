/*
 * Keeps the listings of device folders, keyed by storage, handle and path, along with every handle
 * seen. Each FolderListing holds its items in device order, a natural-order permutation, and
 * sorted hash indexes that find names by canonical equality. Collision keys are indexed lazily on
 * the first collides() call and kept current by add() from then on. Items whose names the phone
 * cut are tracked separately so new names can be checked against them as the phone would list
 * them.
 */
#include "device/FolderListings.h"

#include "error/MTPError.h"
#include "text/NaturalOrder.h"
#include "text/Unicode.h"
#include "transfer/TransferSafety.h"

#include <algorithm>
#include <functional>

namespace pylune {
namespace {

// Hashes are only a filter: every match is confirmed by comparing the names themselves.
std::uint64_t hashOf(std::string_view text) {
    return std::hash<std::string_view>{}(text);
}

// Names compare as their canonical composition, which leaves ASCII (most names) as it is.
std::uint64_t nameHash(std::string_view name) {
    return text::isASCII(name) ? hashOf(name) : hashOf(text::composed(name));
}

bool sameName(std::string_view a, std::string_view b) {
    if (text::isASCII(a) && text::isASCII(b)) return a == b;
    return text::composed(a) == text::composed(b);
}

} // namespace

FolderListing::FolderListing(std::vector<ListedItem> items)
    : items_(std::move(items)) {
    // These views point into items_, which is not changed while they are in use; they are released
    // right after sorting.
    std::vector<std::string_view> names;
    names.reserve(items_.size());
    for (const auto& item : items_)
        names.push_back(item.name);
    order_ = text::naturalOrder(names);
    names.clear();
    names.shrink_to_fit();

    names_.reserve(items_.size());
    for (std::uint32_t i = 0; i < items_.size(); ++i) {
        // Indexes stay 32-bit; each entry pairs a name's hash with its position in items_.
        names_.push_back({nameHash(items_[i].name), i});
        if (items_[i].keptUnits != 0) cut_.push_back(i);
    }
    // Sorting by hash puts equal names next to each other, so duplicates are found within runs.
    std::sort(names_.begin(), names_.end());
    // Equal names have equal hashes: only runs of one hash are compared.
    for (std::size_t i = 0; i < names_.size(); ++i)
        for (std::size_t j = i + 1; j < names_.size() && names_[j].hash == names_[i].hash; ++j)
            if (sameName(items_[names_[i].item].name, items_[names_[j].item].name))
                throw MTPError(code::Protocol, "Ambiguous filenames in the device folder.");
}

bool FolderListing::add(ListedItem item) {
    // A name equal to an existing one under canonical composition is refused, and the listing is
    // left unchanged.
    if (find(item.name) != nullptr) return false;
    const auto index = static_cast<std::uint32_t>(items_.size());
    const Hashed name{nameHash(item.name), index};
    // upper_bound keeps names_ sorted, so find() keeps working without a re-sort.
    names_.insert(std::upper_bound(names_.begin(), names_.end(), name), name);
    // Collision keys exist only after collides() has built them, so they are maintained only from
    // then on.
    if (keyed_) {
        const Hashed key{hashOf(TransferSafety::collisionKey(item.name)), index};
        keys_.insert(std::upper_bound(keys_.begin(), keys_.end(), key), key);
    }
    if (item.keptUnits != 0) cut_.push_back(index);
    items_.push_back(std::move(item));
    // A new item goes last in the display order rather than at its natural position.
    order_.push_back(index);
    return true;
}

void FolderListing::markCut(std::string_view name, std::uint16_t units) {
    const auto* item = find(name);
    // An item already marked as cut keeps its first unit count.
    if (item == nullptr || item->keptUnits != 0) return;
    const auto index = static_cast<std::uint32_t>(item - items_.data());
    items_[index].keptUnits = units;
    cut_.push_back(index);
}

const ListedItem* FolderListing::find(std::string_view name) const {
    const auto hash = nameHash(name);
    // Searching from item 0 finds the first entry with this hash; the scan ends at the first
    // different hash.
    for (auto it = std::lower_bound(names_.begin(), names_.end(), Hashed{hash, 0});
         it != names_.end() && it->hash == hash; ++it)
        if (sameName(items_[it->item].name, name)) return &items_[it->item];
    return nullptr;
}

bool FolderListing::collides(std::string_view name, std::optional<std::size_t> nameRoom) const {
    // The keys are built on first use and are kept current by add() from then on.
    if (!keyed_) {
        keys_.reserve(items_.size());
        for (std::uint32_t i = 0; i < items_.size(); ++i)
            keys_.push_back({hashOf(TransferSafety::collisionKey(items_[i].name)), i});
        std::sort(keys_.begin(), keys_.end());
        keyed_ = true;
    }
    const auto wanted = TransferSafety::collisionKey(name);
    const auto hash = hashOf(wanted);
    for (auto it = std::lower_bound(keys_.begin(), keys_.end(), Hashed{hash, 0});
         it != keys_.end() && it->hash == hash; ++it)
        if (TransferSafety::collisionKey(items_[it->item].name) == wanted) return true;
    // Cut names are few: each is compared as the phone would list the new name.
    for (const auto index : cut_)
        if (TransferSafety::collides(name, items_[index].listedName(), true)) return true;
    // Only a valid name of at least nameRoom UTF-16 units gets cut by the phone; anything shorter
    // is listed whole.
    if (!nameRoom || !text::isValidUTF8(name) || text::utf16Length(name) < *nameRoom) return false;
    // A name the phone will cut, against every name it cuts the same way (long names are rare,
    // so only a long new name pays for the pass).
    const auto listed = TransferSafety::collisionKey(text::utf16Prefix(name, *nameRoom));
    // The byte size is a cheap filter: a UTF-8 text never has fewer bytes than UTF-16 units. With
    // nameRoom 64, a new name of 70 units is compared, cut to 64 units, with each uncut name of 64
    // or more units cut the same way.
    for (const auto& item : items_)
        if (item.keptUnits == 0 && item.name.size() >= *nameRoom &&
            text::utf16Length(item.name) >= *nameRoom &&
            TransferSafety::collisionKey(text::utf16Prefix(item.name, *nameRoom)) == listed)
            return true;
    return false;
}

const FolderListing* FolderListings::find(std::uint32_t storage, std::uint32_t handle,
                                          std::string_view path) const {
    // The path is part of the key, so the same handle under another path is a different entry.
    const auto it = folders_.find(Key{storage, handle, std::string(path)});
    return it == folders_.end() ? nullptr : &it->second;
}

const FolderListing& FolderListings::store(std::uint32_t storage, std::uint32_t handle, std::string path,
                                           FolderListing listing) {
    // Records the folder's own handle and every child's handle, so knows() covers both.
    handles_.insert(handle);
    for (std::size_t i = 0; i < listing.size(); ++i)
        handles_.insert(listing[i].handle);
    return folders_.insert_or_assign(Key{storage, handle, std::move(path)}, std::move(listing)).first->second;
}

void FolderListings::created(std::uint32_t storage, std::uint32_t parent, std::string_view parentPath,
                             const ListedItem& item, std::string path) {
    // The item is added only if the parent is listed; otherwise just its handle is recorded.
    if (const auto it = folders_.find(Key{storage, parent, std::string(parentPath)}); it != folders_.end())
        it->second.add(item);
    handles_.insert(item.handle);
    // A new folder gets an empty listing, so its contents are known without asking the device.
    if (item.folder) store(storage, item.handle, std::move(path), {});
}

void FolderListings::markCut(std::uint32_t storage, std::uint32_t parent, std::string_view parentPath,
                             std::string_view name, std::uint16_t units) {
    // Nothing happens if the parent folder is not listed.
    if (const auto it = folders_.find(Key{storage, parent, std::string(parentPath)}); it != folders_.end())
        it->second.markCut(name, units);
}

bool FolderListings::knows(std::uint32_t handle) const {
    return handles_.contains(handle);
}

} // namespace pylune
