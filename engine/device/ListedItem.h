#pragma once

#include "device/RemoteFile.h"
#include "time/Date.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pylune {

// One item of a phone folder as listed: what a RemoteFile holds but the paths, which follow
// from its folder's, and the date as an instant rather than text. A folder of 100,000 items
// is held at once, so each is kept small.
struct ListedItem {
    std::string name;
    std::int64_t size = 0;
    std::int64_t modified = 0; // seconds since 1970 UTC, when `dated`
    std::uint32_t handle = 0;
    // The UTF-16 units of the name the phone lists when it lists only its start; 0 when it
    // lists the whole name.
    std::uint16_t keptUnits = 0;
    bool folder = false;
    bool dated = false;

    ListedItem() = default;
    ListedItem(std::string name, std::int64_t size, bool folder, std::uint32_t handle,
               std::optional<Date> modified);

    // The name as the phone lists it.
    std::string listedName() const;
    // ISO 8601 in UTC without fractional seconds, or the empty text for an unknown date.
    std::string dateAdded() const;
    // The item as the wire carries it, inside the folder at `folderPath`.
    RemoteFile file(std::string_view folderPath) const;

    friend bool operator==(const ListedItem&, const ListedItem&) = default;
};

} // namespace pylune
