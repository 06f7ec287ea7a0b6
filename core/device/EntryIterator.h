/*
 * Walks a list whose element access returns a fresh RemoteFile by value, and presents it as a
 * random-access range. The iterator holds only a pointer to the list and a position, so every
 * dereference, subscript or arrow builds a new record. Because its reference type is a value
 * rather than a RemoteFile&, it claims only the input category under the C++17 rules, while its
 * C++20 concept is random access.
 */
#pragma once

#include "device/RemoteFile.h"

#include <cstddef>
#include <iterator>

namespace pylune {

// The entries of a list that builds each as a record when asked (`entries[index]`), as a
// random-access range of those records, built one per step.
template <typename Entries>
class EntryIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using iterator_concept = std::random_access_iterator_tag;
    using value_type = RemoteFile;
    using difference_type = std::ptrdiff_t;
    using reference = RemoteFile;

    // What `->` reaches: a record held for the expression.
    struct Arrow {
        RemoteFile file;
        // The record lives in the Arrow temporary, which lasts until the end of the full
        // expression, so an expression such as it->name is valid there.
        const RemoteFile* operator->() const { return &file; }
    };
    using pointer = Arrow;

    EntryIterator() = default;
    EntryIterator(const Entries* entries, std::size_t index)
        : entries_(entries)
        , index_(index) {}

    RemoteFile operator*() const { return (*entries_)[index_]; }
    Arrow operator->() const { return {**this}; }
    RemoteFile operator[](difference_type offset) const { return *(*this + offset); }
    std::size_t index() const { return index_; }

    EntryIterator& operator++() { return ++index_, *this; }
    EntryIterator operator++(int) { return {entries_, index_++}; }
    EntryIterator& operator--() { return --index_, *this; }
    EntryIterator operator--(int) { return {entries_, index_--}; }
    EntryIterator& operator+=(difference_type offset) {
        // Adds through a signed value so that a negative offset moves backwards.
        index_ = static_cast<std::size_t>(static_cast<difference_type>(index_) + offset);
        return *this;
    }
    EntryIterator& operator-=(difference_type offset) { return *this += -offset; }
    friend EntryIterator operator+(EntryIterator it, difference_type offset) { return it += offset; }
    friend EntryIterator operator+(difference_type offset, EntryIterator it) { return it += offset; }
    friend EntryIterator operator-(EntryIterator it, difference_type offset) { return it -= offset; }
    friend difference_type operator-(const EntryIterator& a, const EntryIterator& b) {
        return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
    }
    // Only positions are compared; the list pointer plays no part.
    friend bool operator==(const EntryIterator& a, const EntryIterator& b) { return a.index_ == b.index_; }
    friend auto operator<=>(const EntryIterator& a, const EntryIterator& b) { return a.index_ <=> b.index_; }

private:
    const Entries* entries_ = nullptr;
    std::size_t index_ = 0;
};

} // namespace pylune
