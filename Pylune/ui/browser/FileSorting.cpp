#include "ui/browser/FileSorting.h"

#include "text/NaturalOrder.h"
#include "text/Unicode.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>

namespace pylune {
namespace {

using Column = SortComparator::Column;
using Comparison = SortComparator::Comparison;

std::string composedText(std::string_view text) {
    // ASCII is its own composition; only other texts need the Unicode tables.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(text);
    return text::composed(text::isValidUTF8(text) ? std::string(text) : text::repaired(text));
}

// The values the comparators of one order read, built once for every entry of a listing.
class SortKeys {
public:
    SortKeys(std::span<const RemoteFile> files, const SortOrder& order)
        : files_(files) {
        const auto uses = [&order](Column column, Comparison comparison) {
            return std::any_of(order.begin(), order.end(), [&](const SortComparator& c) {
                return c.column == column && (column != Column::name || c.comparison == comparison);
            });
        };
        if (uses(Column::name, Comparison::natural)) {
            natural_.reserve(files.size());
            for (const auto& file : files)
                natural_.emplace_back(file.name);
        }
        if (uses(Column::name, Comparison::plain)) {
            names_.reserve(files.size());
            for (const auto& file : files)
                names_.push_back(composedText(file.name));
        }
        if (uses(Column::kind, Comparison::plain)) {
            kinds_.reserve(files.size());
            for (const auto& file : files)
                kinds_.push_back(composedText(file.kind()));
        }
    }

    // Negative, zero or positive as entry a sorts before, with or after entry b.
    int compare(const SortComparator& by, std::size_t a, std::size_t b) const {
        switch (by.column) {
        case Column::name:
            if (by.comparison == Comparison::natural)
                return text::NaturalKey::compare(natural_[a], natural_[b]);
            return names_[a].compare(names_[b]);
        case Column::dateModified:
            return files_[a].dateAdded.compare(files_[b].dateAdded);
        case Column::size:
            return files_[a].size < files_[b].size ? -1 : (files_[a].size > files_[b].size ? 1 : 0);
        case Column::kind:
            return kinds_[a].compare(kinds_[b]);
        }
        return 0;
    }

private:
    std::span<const RemoteFile> files_;
    std::vector<text::NaturalKey> natural_;
    // UTF-8 of composed text compares byte by byte in Unicode scalar order.
    std::vector<std::string> names_;
    std::vector<std::string> kinds_;
};

} // namespace

SortOrder FileSorting::initialOrder() {
    return {SortComparator{Column::name, Comparison::natural, true}};
}

SortOrder FileSorting::sortedBy(const SortOrder& order, Column column, bool ascending) {
    if (!order.empty() && order.front().column == column) {
        SortOrder reversed = order;
        reversed.front().ascending = ascending;
        return reversed;
    }
    SortOrder clicked{SortComparator{column, Comparison::plain, ascending}};
    clicked.reserve(order.size() + 1);
    for (const auto& comparator : order)
        if (comparator.column != column) clicked.push_back(comparator);
    return clicked;
}

std::vector<std::size_t> FileSorting::permutation(std::span<const RemoteFile> files, const SortOrder& order) {
    std::vector<std::size_t> positions(files.size());
    std::iota(positions.begin(), positions.end(), std::size_t{0});
    const SortKeys keys(files, order);
    std::stable_sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
        for (const auto& comparator : order) {
            const int result = keys.compare(comparator, a, b);
            if (result != 0) return comparator.ascending ? result < 0 : result > 0;
        }
        return false;
    });
    std::stable_partition(positions.begin(), positions.end(),
                          [&](std::size_t i) { return files[i].isFolder; });
    return positions;
}

std::vector<RemoteFile> FileSorting::sorted(std::span<const RemoteFile> files, const SortOrder& order) {
    std::vector<RemoteFile> result;
    result.reserve(files.size());
    for (const auto i : permutation(files, order))
        result.push_back(files[i]);
    return result;
}

} // namespace pylune
