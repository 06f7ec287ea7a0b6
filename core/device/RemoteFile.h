#pragma once

#include "time/Date.h"
#include "wire/JSONCoding.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pylune {

// One entry (file or folder) on the device; rows are identified by `path`.
struct RemoteFile {
    std::int64_t size = 0;
    bool isFolder = false;
    std::string dateAdded;
    std::string name;
    std::string path;
    std::string parentPath;
    std::uint32_t objectId = 0;
    // The phone listed only the start of a longer name, which `name` holds: a longer name
    // that begins with it may be this very object.
    bool nameCut = false;

    RemoteFile() = default;
    // `parentPath` is derived from `path`.
    RemoteFile(std::string name, std::string path, std::int64_t size, bool isFolder, std::uint32_t objectId,
               std::string dateAdded);

    const std::string& id() const { return path; }
    // "Folder", "<EXT> file" or "Document".
    std::string kind() const;
    // The name of the symbol glyph that shows the entry.
    std::string symbol() const;
    // `dateAdded` read as an ISO 8601 date (with or without fraction) or as a local
    // "yyyy-MM-dd HH:mm:ss"; nothing when none of them accepts it.
    std::optional<Date> modified() const;

    // The same three for an entry's name, folder flag and date text, with no record at hand.
    static std::string kindOf(std::string_view name, bool isFolder);
    static std::string symbolOf(std::string_view name, bool isFolder);
    static std::optional<Date> dateOf(std::string_view dateAdded);

    friend bool operator==(const RemoteFile&, const RemoteFile&) = default;
};

// Path rules of "/"-separated paths.
namespace paths {
// The path without its last component: "/" for "/x" and for "/".
std::string parent(std::string_view path);
// The last component; "/" for "/".
std::string lastComponent(std::string_view path);
// The text after the last "." of a name, unless that "." starts or ends the name.
std::string extension(std::string_view name);
} // namespace paths

namespace json {
PYLUNE_JSON_CODER(RemoteFile);
} // namespace json

} // namespace pylune

template <>
struct std::hash<pylune::RemoteFile> {
    std::size_t operator()(const pylune::RemoteFile& file) const noexcept;
};
