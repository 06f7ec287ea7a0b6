#pragma once

#include "codec/ObjectPropList.h"
#include "device/ListedItem.h"

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pylune {

// Whether an object whose ParentObject is `reported` lies in `folder`: an item of a storage's
// root (0xFFFFFFFF) reports 0 or the root's own handle, as phones differ.
bool liesIn(std::uint32_t reported, std::uint32_t folder);

// What one GetObjectPropList at depth 1 says of a folder's children, checked against the
// handles GetObjectHandles gave for the folder. The list is trusted only when it describes
// exactly those handles, each with one file name, size, format, parent and storage, the parent
// the folder and the storage the folder's. Besides them it may describe the folder itself
// (which depth 1 includes) and, for a storage's root, the root items of other storages (a
// phone may list every storage's root); anything else makes it untrusted.
//
// Elements are taken as the list arrives and kept compact: one ListedItem per child, the
// date read from its text at once.
class FolderProperties {
public:
    // `handles` as GetObjectHandles gave them: distinct, none of them the folder's own.
    FolderProperties(std::span<const std::uint32_t> handles, std::uint32_t storage, std::uint32_t folder);

    // The properties whose strings `take` reads.
    static const std::vector<std::uint16_t> textsRead;

    // The sink of the list's reader; it takes the name's text.
    void take(ObjectProperty& element);
    // The children in the order of `handles`, names not yet checked; nothing when the list
    // cannot be trusted.
    std::optional<std::vector<ListedItem>> children() &&;

private:
    // What the list has said of one child besides its item.
    struct Check {
        std::uint32_t storage = 0;
        std::uint32_t parent = 0;
        std::uint16_t format = 0;
        std::uint8_t seen = 0; // the properties given, one bit each
    };

    std::optional<std::size_t> position(std::uint32_t handle);
    void stranger(const ObjectProperty& element);
    bool once(Check& check, std::uint8_t bit);

    std::uint32_t storage_;
    std::uint32_t folder_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> positions_; // handle, position; sorted
    std::size_t last_ = 0;
    std::vector<ListedItem> items_;
    std::vector<Check> checks_;
    // Handles not in the folder, with whether they named another storage; a root may carry
    // tens of thousands of them.
    std::unordered_map<std::uint32_t, bool> strangers_;
    std::pair<const std::uint32_t, bool>* lastStranger_ = nullptr;
    bool spoilt_ = false;
};

} // namespace pylune
