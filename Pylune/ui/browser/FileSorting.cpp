/*
 * Computes the display order of a folder's entries as a permutation, from a sort order of
 * comparators tried in turn. The same templated code serves a list of records and a listing,
 * through two small field adapters with one interface. SortKeys builds only the keys the order
 * uses, and permutationOf stable-sorts indices by the comparators and then moves folders to the
 * front. sortedBy builds the order after a header click, and sorted copies the records in the
 * resulting order.
 */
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
    if (text::isASCII(text)) return std::string(text);
    // Invalid UTF-8 is repaired first, so composition always gets valid text.
    return text::composed(text::isValidUTF8(text) ? std::string(text) : text::repaired(text));
}

// The fields the comparators read, of a list of records or of a listing.
struct RecordFields {
    // A view over the caller's records; the records must outlive it.
    std::span<const RemoteFile> files;
    std::size_t size() const { return files.size(); }
    std::string_view name(std::size_t i) const { return files[i].name; }
    std::string_view dateAdded(std::size_t i) const { return files[i].dateAdded; }
    std::int64_t fileSize(std::size_t i) const { return files[i].size; }
    bool isFolder(std::size_t i) const { return files[i].isFolder; }
};

struct ListingFields {
    // Holds a reference, so the listing must outlive the adapter.
    const RemoteListing& files;
    std::size_t size() const { return files.size(); }
    std::string_view name(std::size_t i) const { return files.name(i); }
    std::string_view dateAdded(std::size_t i) const { return files.dateAdded(i); }
    std::int64_t fileSize(std::size_t i) const { return files.fileSize(i); }
    bool isFolder(std::size_t i) const { return files.isFolder(i); }
};

// The values the comparators of one order read, built once for every entry of a listing.
template <typename Fields>
class SortKeys {
public:
    SortKeys(const Fields& files, const SortOrder& order)
        : files_(files) {
        // For the name column the comparison must match too; for any other column, any comparator
        // on that column counts.
        const auto uses = [&order](Column column, Comparison comparison) {
            return std::any_of(order.begin(), order.end(), [&](const SortComparator& c) {
                return c.column == column && (column != Column::name || c.comparison == comparison);
            });
        };
        // A folder of ASCII names (most are) needs no natural keys: some twenty-five megabytes for
        // a hundred thousand names.
        bool allASCII = true;
        // The scan stops at the first non-ASCII name.
        for (std::size_t i = 0; i < files.size() && allASCII; ++i)
            allASCII = text::isASCII(files.name(i));
        // Left empty, natural_ tells compare to fall back to the ASCII natural comparison on the
        // raw names.
        if (uses(Column::name, Comparison::natural) && !allASCII) {
            natural_.reserve(files.size());
            for (std::size_t i = 0; i < files.size(); ++i)
                natural_.emplace_back(files.name(i));
        }
        if (uses(Column::name, Comparison::plain)) {
            names_.reserve(files.size());
            for (std::size_t i = 0; i < files.size(); ++i)
                names_.push_back(composedText(files.name(i)));
        }
        if (uses(Column::kind, Comparison::plain)) {
            // Kinds are derived from each name and folder flag, then composed like names.
            kinds_.reserve(files.size());
            for (std::size_t i = 0; i < files.size(); ++i)
                kinds_.push_back(composedText(RemoteFile::kindOf(files.name(i), files.isFolder(i))));
        }
    }

    // Negative, zero or positive as entry a sorts before, with or after entry b.
    int compare(const SortComparator& by, std::size_t a, std::size_t b) const {
        switch (by.column) {
        case Column::name:
            if (by.comparison == Comparison::natural)
                return natural_.empty() ? text::NaturalKey::compareASCII(files_.name(a), files_.name(b))
                                        : text::NaturalKey::compare(natural_[a], natural_[b]);
            return names_[a].compare(names_[b]);
        case Column::dateModified:
            // Dates are compared as text, byte by byte.
            return files_.dateAdded(a).compare(files_.dateAdded(b));
        case Column::size: {
            const auto x = files_.fileSize(a), y = files_.fileSize(b);
            // Explicit comparisons avoid narrowing a 64-bit difference into an int.
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        case Column::kind:
            return kinds_[a].compare(kinds_[b]);
        }
        return 0;
    }

private:
    // A reference to the adapter, so the keys must not outlive it; permutationOf keeps both local.
    const Fields& files_;
    std::vector<text::NaturalKey> natural_;
    // UTF-8 of composed text compares byte by byte in Unicode scalar order.
    std::vector<std::string> names_;
    std::vector<std::string> kinds_;
};

template <typename Index, typename Fields>
std::vector<Index> permutationOf(const Fields& files, const SortOrder& order) {
    std::vector<Index> positions(files.size());
    // Positions start as the identity, 0 to n-1.
    std::iota(positions.begin(), positions.end(), Index{0});
    const SortKeys<Fields> keys(files, order);
    // Stable sorting keeps listing order for entries equal under every comparator. Example: for
    // name ascending then size descending, equal names put the larger file first.
    std::stable_sort(positions.begin(), positions.end(), [&](Index a, Index b) {
        for (const auto& comparator : order) {
            const int result = keys.compare(comparator, a, b);
            // Descending just flips the test to result > 0; equal results fall through to the next
            // comparator.
            if (result != 0) return comparator.ascending ? result < 0 : result > 0;
        }
        return false;
    });
    // Folders go first, and each group keeps the order just sorted.
    std::stable_partition(positions.begin(), positions.end(), [&](Index i) { return files.isFolder(i); });
    return positions;
}

} // namespace

SortOrder FileSorting::initialOrder() {
    return {SortComparator{Column::name, Comparison::natural, true}};
}

SortOrder FileSorting::sortedBy(const SortOrder& order, Column column, bool ascending) {
    // Clicking the primary column again only changes its direction and keeps its comparison, so a
    // natural name sort stays natural.
    if (!order.empty() && order.front().column == column) {
        SortOrder reversed = order;
        reversed.front().ascending = ascending;
        return reversed;
    }
    // Another column becomes a plain primary comparator, followed by the old comparators without
    // that column. Example: name natural ascending, then clicking size descending gives size plain
    // descending, then name natural ascending.
    SortOrder clicked{SortComparator{column, Comparison::plain, ascending}};
    clicked.reserve(order.size() + 1);
    for (const auto& comparator : order)
        if (comparator.column != column) clicked.push_back(comparator);
    return clicked;
}

std::vector<std::size_t> FileSorting::permutation(std::span<const RemoteFile> files, const SortOrder& order) {
    return permutationOf<std::size_t>(RecordFields{files}, order);
}

std::vector<std::uint32_t> FileSorting::permutation(const RemoteListing& files, const SortOrder& order) {
    // Listings are permuted with 32-bit indices; record lists use size_t.
    return permutationOf<std::uint32_t>(ListingFields{files}, order);
}

std::vector<RemoteFile> FileSorting::sorted(std::span<const RemoteFile> files, const SortOrder& order) {
    std::vector<RemoteFile> result;
    result.reserve(files.size());
    for (const auto i : permutation(files, order))
        result.push_back(files[i]);
    return result;
}

} // namespace pylune
