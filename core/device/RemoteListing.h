#pragma once

#include "device/EntryIterator.h"
#include "device/RemoteFile.h"
#include "wire/JSONCoding.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pylune {

// The entries of one listing, in the order received, held compactly: every name, date and
// unusual path in one text, a fixed-size record per entry pointing into it, each parent path
// once for all the entries under it, and an index of the paths. A folder of a hundred thousand
// entries takes a few megabytes, where as many RemoteFile values take tens; an entry becomes a
// RemoteFile only when asked for one. It never changes once built, so the model and the views
// share one (a shared_ptr<const RemoteListing>) and background work may read it meanwhile.
class RemoteListing {
public:
    class Builder;
    using Iterator = EntryIterator<RemoteListing>;

    RemoteListing() = default;
    explicit RemoteListing(std::span<const RemoteFile> files);

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    // Entry `index` as a record; each call builds one.
    RemoteFile operator[](std::size_t index) const;
    RemoteFile front() const { return (*this)[0]; }
    RemoteFile back() const { return (*this)[size() - 1]; }
    Iterator begin() const;
    Iterator end() const;
    std::vector<RemoteFile> files() const;

    // The fields of entry `index`, without building a record.
    std::string_view name(std::size_t index) const { return text(entries_[index].name); }
    std::string path(std::size_t index) const;
    std::string_view parentPath(std::size_t index) const { return parents_[entries_[index].parent]; }
    std::string_view dateAdded(std::size_t index) const { return text(entries_[index].date); }
    std::int64_t fileSize(std::size_t index) const { return entries_[index].size; }
    bool isFolder(std::size_t index) const { return entries_[index].isFolder; }
    std::uint32_t objectId(std::size_t index) const { return entries_[index].objectId; }
    bool nameCut(std::size_t index) const { return entries_[index].nameCut; }

    // Whether entry `index`'s path is `path`.
    bool hasPath(std::size_t index, std::string_view path) const;
    // Whether entry `i` of `a` and entry `j` of `b` have the same path, neither built.
    static bool samePath(const RemoteListing& a, std::size_t i, const RemoteListing& b, std::size_t j);
    // The first entry whose path is `path`.
    std::optional<std::size_t> find(std::string_view path) const;

    friend bool operator==(const RemoteListing& a, const RemoteListing& b);

private:
    struct Text {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
    };
    struct Entry {
        std::int64_t size = 0;
        std::uint32_t objectId = 0;
        std::uint32_t parent = 0; // in parents_
        Text name;
        Text date;
        Text ownPath; // the path, when it is not the parent path joined with the name
        bool isFolder = false;
        bool hasOwnPath = false;
        bool nameCut = false;
    };

    std::string_view text(Text piece) const {
        return std::string_view(text_).substr(piece.offset, piece.length);
    }
    std::uint64_t pathHash(std::size_t index) const;
    // The path of entry `index` as the texts it is made of, in order.
    std::array<std::string_view, 3> pathPieces(std::size_t index) const;
    void index();

    std::vector<Entry> entries_;
    std::string text_;
    std::vector<std::string> parents_;
    // Open addressing by path: entry index + 1, 0 for a free slot; a power of two long.
    std::vector<std::uint32_t> slots_;
};

// Adds entries one at a time, as a reader meets them.
class RemoteListing::Builder {
public:
    void reserve(std::size_t entries);
    void add(const RemoteFile& file);
    RemoteListing finish() &&;

private:
    RemoteListing::Text store(std::string_view piece);

    RemoteListing listing_;
    std::unordered_map<std::string, std::uint32_t> parents_;
};

inline RemoteListing::Iterator RemoteListing::begin() const {
    return {this, 0};
}
inline RemoteListing::Iterator RemoteListing::end() const {
    return {this, size()};
}

namespace json {
// A JSON array of RemoteFile records; writing gives the same array.
PYLUNE_JSON_CODER(RemoteListing);
} // namespace json

} // namespace pylune
