/*
 * Packs a listing into one text buffer, per-entry records of offsets, a deduplicated table of
 * parent paths, and an open-addressing index keyed by path hash. The Builder appends entries in
 * order, storing only those paths that differ from parent plus "/" plus name. finish() then builds
 * the index. Paths are rebuilt, compared and hashed from their pieces, so lookups and comparisons
 * avoid building strings.
 */
#include "device/RemoteListing.h"

#include <bit>
#include <limits>
#include <stdexcept>

namespace pylune {
namespace {

// The path an entry has without a text of its own: its parent path, a "/" unless the parent
// already ends with one, and its name.
bool endsWithSlash(std::string_view text) {
    return !text.empty() && text.back() == '/';
}

// "/" and "a" give "/a"; "/x" and "a" give "/x/a".
std::string joined(std::string_view parent, std::string_view name) {
    std::string path;
    path.reserve(parent.size() + 1 + name.size());
    path += parent;
    if (!endsWithSlash(parent)) path += '/';
    path += name;
    return path;
}

bool isJoined(std::string_view path, std::string_view parent, std::string_view name) {
    const std::size_t slash = endsWithSlash(parent) ? 0 : 1;
    // The length check makes the other three tests exact. For "/x/a" against parent "/x" and name
    // "a", it needs length 2 + 1 + 1 = 4, a leading "/x", a '/' at offset 2 and a trailing "a".
    return path.size() == parent.size() + slash + name.size() && path.starts_with(parent) &&
           (slash == 0 || path[parent.size()] == '/') && path.ends_with(name);
}

// FNV-1a, fed piece by piece, so that a joined path hashes without being built.
class PathHash {
public:
    void feed(std::string_view bytes) {
        for (const char c : bytes) {
            value_ ^= static_cast<unsigned char>(c);
            // These are the 64-bit FNV prime and, below, the offset basis. Feeding pieces in order
            // gives the same value as feeding their concatenation.
            value_ *= 0x100000001b3ULL;
        }
    }
    std::uint64_t value() const { return value_; }

private:
    std::uint64_t value_ = 0xcbf29ce484222325ULL;
};

std::uint64_t hashOf(std::string_view path) {
    PathHash hash;
    hash.feed(path);
    // Must equal pathHash() for the same path, since find() hashes the queried string while
    // index() hashes the entry's pieces.
    return hash.value();
}

} // namespace

RemoteListing::RemoteListing(std::span<const RemoteFile> files) {
    Builder builder;
    builder.reserve(files.size());
    for (const auto& file : files)
        builder.add(file);
    *this = std::move(builder).finish();
}

RemoteFile RemoteListing::operator[](std::size_t index) const {
    const Entry& entry = entries_[index];
    RemoteFile file;
    file.size = entry.size;
    file.isFolder = entry.isFolder;
    file.nameCut = entry.nameCut;
    file.dateAdded = std::string(text(entry.date));
    file.name = std::string(text(entry.name));
    file.path = path(index);
    file.parentPath = parents_[entry.parent];
    file.objectId = entry.objectId;
    return file;
}

std::vector<RemoteFile> RemoteListing::files() const {
    std::vector<RemoteFile> out;
    out.reserve(size());
    for (std::size_t index = 0; index < size(); ++index)
        out.push_back((*this)[index]);
    return out;
}

std::string RemoteListing::path(std::size_t index) const {
    const Entry& entry = entries_[index];
    if (entry.hasOwnPath) return std::string(text(entry.ownPath));
    // Rebuilding is exact here, because add() keeps an own path whenever the rebuilt path would
    // differ.
    return joined(parents_[entry.parent], text(entry.name));
}

bool RemoteListing::hasPath(std::size_t index, std::string_view path) const {
    const Entry& entry = entries_[index];
    if (entry.hasOwnPath) return text(entry.ownPath) == path;
    return isJoined(path, parents_[entry.parent], text(entry.name));
}

std::array<std::string_view, 3> RemoteListing::pathPieces(std::size_t index) const {
    const Entry& entry = entries_[index];
    if (entry.hasOwnPath) return {text(entry.ownPath), {}, {}};
    const std::string_view parent = parents_[entry.parent];
    return {parent, endsWithSlash(parent) ? std::string_view() : std::string_view("/"), text(entry.name)};
}

std::uint64_t RemoteListing::pathHash(std::size_t index) const {
    PathHash hash;
    for (const auto piece : pathPieces(index))
        hash.feed(piece);
    return hash.value();
}

bool RemoteListing::samePath(const RemoteListing& a, std::size_t i, const RemoteListing& b, std::size_t j) {
    const auto x = a.pathPieces(i);
    const auto y = b.pathPieces(j);
    if (x[0].size() + x[1].size() + x[2].size() != y[0].size() + y[1].size() + y[2].size()) return false;
    // Both concatenations, walked side by side.
    std::size_t p = 0, q = 0, at = 0, bt = 0;
    while (p < 3 && q < 3) {
        if (at == x[p].size()) {
            ++p, at = 0;
            continue;
        }
        if (bt == y[q].size()) {
            ++q, bt = 0;
            continue;
        }
        // Empty pieces are skipped by the two checks above, so the split points of the two paths
        // need not line up.
        if (x[p][at++] != y[q][bt++]) return false;
    }
    return true;
}

void RemoteListing::index() {
    // Allocates at least twice as many slots as entries, rounded up to a power of two so that a
    // mask replaces modulo. For example, 3 entries give 8 slots with mask 7, and an empty listing
    // gets one free slot. Keeping slots free guarantees that probing ends.
    slots_.assign(std::bit_ceil(std::max<std::size_t>(2 * entries_.size(), 1)), 0);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t index = 0; index < entries_.size(); ++index) {
        std::size_t slot = pathHash(index) & mask;
        // The first entry of a path keeps its place: it is the one find() answers with.
        while (slots_[slot] != 0)
            slot = (slot + 1) & mask;
        // Stored plus one so that 0 marks a free slot; add() keeps the entry count low enough for
        // this to fit in 32 bits.
        slots_[slot] = static_cast<std::uint32_t>(index + 1);
    }
}

std::optional<std::size_t> RemoteListing::find(std::string_view path) const {
    if (slots_.empty()) return std::nullopt;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hashOf(path) & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
        const std::size_t index = slots_[slot] - 1;
        // Probing stops at the first free slot. A match needs the full path, because different
        // paths may share a slot.
        if (hasPath(index, path)) return index;
    }
    return std::nullopt;
}

bool operator==(const RemoteListing& a, const RemoteListing& b) {
    // Entries are compared in order through their texts and the parent table, not through raw
    // offsets or parent indices.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto& x = a.entries_[i];
        const auto& y = b.entries_[i];
        // An own path is kept exactly when the path is not the joined one, so with equal
        // parents and names, equal paths are both joined or both own.
        if (x.size != y.size || x.isFolder != y.isFolder || x.objectId != y.objectId ||
            x.nameCut != y.nameCut || x.hasOwnPath != y.hasOwnPath || a.name(i) != b.name(i) ||
            a.dateAdded(i) != b.dateAdded(i) || a.parentPath(i) != b.parentPath(i) ||
            (x.hasOwnPath && a.text(x.ownPath) != b.text(y.ownPath)))
            return false;
    }
    return true;
}

void RemoteListing::Builder::reserve(std::size_t entries) {
    listing_.entries_.reserve(entries);
}

RemoteListing::Text RemoteListing::Builder::store(std::string_view piece) {
    std::string& text = listing_.text_;
    if (text.size() + piece.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("The listing is too large to hold.");
    const Text stored{static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(piece.size())};
    text += piece;
    return stored;
}

void RemoteListing::Builder::add(const RemoteFile& file) {
    if (listing_.entries_.size() >= std::numeric_limits<std::uint32_t>::max() - 1)
        throw std::length_error("The listing is too large to hold.");
    Entry entry;
    entry.size = file.size;
    entry.objectId = file.objectId;
    entry.isFolder = file.isFolder;
    entry.nameCut = file.nameCut;
    const auto [parent, added] =
        parents_.try_emplace(file.parentPath, static_cast<std::uint32_t>(listing_.parents_.size()));
    if (added) listing_.parents_.push_back(file.parentPath);
    entry.parent = parent->second;
    entry.name = store(file.name);
    entry.date = store(file.dateAdded);
    // Only a path that rebuilding would not reproduce is stored, such as "/x//a" under parent "/x"
    // with name "a".
    if (!isJoined(file.path, file.parentPath, file.name)) {
        entry.hasOwnPath = true;
        entry.ownPath = store(file.path);
    }
    listing_.entries_.push_back(entry);
}

RemoteListing RemoteListing::Builder::finish() && {
    listing_.entries_.shrink_to_fit();
    listing_.text_.shrink_to_fit();
    // The index is built only after every entry is in, so insertion order decides which duplicate
    // path find() returns.
    listing_.index();
    parents_.clear();
    return std::move(listing_);
}

namespace json {

RemoteListing Coder<RemoteListing>::read(const Json& value, std::string_view path) {
    // Anything but an array fails at the given path. Each element is read with a path derived from
    // its index, for error reports.
    if (!value.is_array()) fail("an array", path);
    RemoteListing::Builder builder;
    builder.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i)
        builder.add(json::read<RemoteFile>(value[i], pathOf(path, i)));
    return std::move(builder).finish();
}

Json Coder<RemoteListing>::write(const RemoteListing& listing) {
    Json out = Json::array();
    for (std::size_t i = 0; i < listing.size(); ++i)
        out.push_back(json::write(listing[i]));
    return out;
}

} // namespace json
} // namespace pylune
