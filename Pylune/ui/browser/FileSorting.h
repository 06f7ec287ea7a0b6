#pragma once

#include "device/RemoteListing.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pylune {

// The display order of a folder listing: a list of comparators, the first one that finds two
// entries different decides; then folders are moved above files, keeping the order within
// each part (so folders stay on top in either direction). Pure functions.
struct SortComparator {
    // The file table's columns, in order.
    enum class Column { name, dateModified, size, kind };
    // natural: the core's natural order of names (case-insensitive, numbers by value); only the
    // initial comparator uses it. plain: the column's own order of raw values: Unicode scalar
    // order of the composed (NFC) text for name and kind, the raw date text for dates (an empty
    // one first), the number for size.
    enum class Comparison { natural, plain };

    Column column = Column::name;
    Comparison comparison = Comparison::plain;
    bool ascending = true;

    friend bool operator==(const SortComparator&, const SortComparator&) = default;
};

using SortOrder = std::vector<SortComparator>;

struct FileSorting {
    FileSorting() = delete;

    // Name by natural order, ascending.
    static SortOrder initialOrder();
    // The order after the table asked to sort by `column` in a direction, as a table does on a
    // header click: that column's comparator becomes the first one (keeping its comparison when
    // it already was first, so a click on "Name" at start only reverses the natural order);
    // the earlier comparators stay behind it as tie-breakers.
    static SortOrder sortedBy(const SortOrder& order, SortComparator::Column column, bool ascending);

    // The positions of `files` in display order. Every key is computed once per entry.
    static std::vector<std::size_t> permutation(std::span<const RemoteFile> files, const SortOrder& order);
    static std::vector<std::uint32_t> permutation(const RemoteListing& files, const SortOrder& order);
    static std::vector<RemoteFile> sorted(std::span<const RemoteFile> files, const SortOrder& order);
};

} // namespace pylune
