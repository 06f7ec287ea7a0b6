/*
 * Derives the display details of a device entry from its name, folder flag and date text, provides
 * the slash-path helpers it relies on, and converts entries to and from JSON. Kind and symbol come
 * from the extension, or for folders from the whole name, matched case-insensitively against fixed
 * tables. Dates are tried in a fixed order of formats. The JSON coder and the hash both cover
 * every field, nameCut included, matching the defaulted equality.
 */
#include "device/RemoteFile.h"

#include "device/HashCombine.h"
#include "text/Unicode.h"
#include "time/DateScanner.h"

#include <array>
#include <string_view>

namespace pylune {
namespace {

struct NameSymbol {
    std::string_view key;
    std::string_view symbol;
};

// Keyed by the whole folder name after lowercasing, so "DCIM" and "Dcim" both find the photo
// symbol.
constexpr std::array folderSymbols{
    NameSymbol{"dcim", "photo.on.rectangle.angled"},
    NameSymbol{"pictures", "photo.on.rectangle.angled"},
    NameSymbol{"download", "arrow.down.circle"},
    NameSymbol{"downloads", "arrow.down.circle"},
    NameSymbol{"music", "music.note"},
    NameSymbol{"movies", "film"},
    NameSymbol{"documents", "doc.text"},
};

constexpr std::array fileSymbols{
    NameSymbol{"jpg", "photo"},      NameSymbol{"jpeg", "photo"},      NameSymbol{"png", "photo"},
    NameSymbol{"heic", "photo"},     NameSymbol{"webp", "photo"},      NameSymbol{"gif", "photo"},
    NameSymbol{"dng", "photo"},      NameSymbol{"mp4", "film"},        NameSymbol{"mov", "film"},
    NameSymbol{"mkv", "film"},       NameSymbol{"webm", "film"},       NameSymbol{"mp3", "music.note"},
    NameSymbol{"wav", "music.note"}, NameSymbol{"flac", "music.note"}, NameSymbol{"m4a", "music.note"},
    NameSymbol{"ogg", "music.note"}, NameSymbol{"zip", "doc.zipper"},  NameSymbol{"gz", "doc.zipper"},
    NameSymbol{"tar", "doc.zipper"}, NameSymbol{"7z", "doc.zipper"},   NameSymbol{"pdf", "doc.richtext"},
};

template <std::size_t N>
std::string lookUp(const std::array<NameSymbol, N>& table, std::string_view key, std::string_view fallback) {
    for (const auto& row : table)
        if (row.key == key) return std::string(row.symbol);
    return std::string(fallback);
}

std::string lower(std::string_view text) {
    // Text that is not valid UTF-8 is matched as it stands, without case folding.
    return text::isValidUTF8(text) ? text::lowercased(text) : std::string(text);
}

// ISO 8601 internet date-time; with `fractional` the fraction is required, else forbidden.
std::optional<Date> internetDateTime(std::string_view text, bool fractional) {
    DateScanner scanner(text);
    CivilTime civil;
    std::int64_t offset = 0;
    // Reads the date, a 'T' and the time, with '-' and ':' as separators, before any fraction or
    // zone.
    if (!scanner.civil(civil, '-', 'T', ':')) return std::nullopt;
    if (fractional && !(scanner.literal('.') && scanner.fraction(9, civil.nanoseconds))) return std::nullopt;
    if (!scanner.zone(true, offset) || !scanner.atEnd()) return std::nullopt;
    return dateFromUTC(civil, offset);
}

std::optional<Date> localDateTime(std::string_view text) {
    DateScanner scanner(text);
    CivilTime civil;
    if (!scanner.civil(civil, '-', ' ', ':') || !scanner.atEnd()) return std::nullopt;
    return dateFromLocal(civil);
}

} // namespace

namespace paths {

std::string parent(std::string_view path) {
    // Trailing slashes are dropped first, keeping a lone "/". So "/a/b/" gives "/a", and a path
    // with no slash, such as "a", gives an empty parent.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

std::string lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    if (path == "/") return "/";
    const auto slash = path.rfind('/');
    // "/a/b/" gives "b"; a path without a slash is returned whole.
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string extension(std::string_view name) {
    const auto dot = name.rfind('.');
    // ".bashrc" and "a." have no extension; "a.tar.gz" gives "gz".
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
    return std::string(name.substr(dot + 1));
}

} // namespace paths

RemoteFile::RemoteFile(std::string name_, std::string path_, std::int64_t size_, bool isFolder_,
                       std::uint32_t objectId_, std::string dateAdded_)
    : size(size_)
    , isFolder(isFolder_)
    , dateAdded(std::move(dateAdded_))
    , name(std::move(name_))
    , path(std::move(path_))
    , parentPath(paths::parent(path))
    , objectId(objectId_) {}

std::string RemoteFile::kind() const {
    return kindOf(name, isFolder);
}

std::string RemoteFile::symbol() const {
    return symbolOf(name, isFolder);
}

std::optional<Date> RemoteFile::modified() const {
    return dateOf(dateAdded);
}

std::string RemoteFile::kindOf(std::string_view name, bool isFolder) {
    if (isFolder) return "Folder";
    const auto ext = paths::extension(name);
    if (ext.empty()) return "Document";
    // "photo.jpg" gives "JPG file"; a name that is not valid UTF-8 keeps the case of its
    // extension.
    return (text::isValidUTF8(ext) ? text::uppercased(ext) : ext) + " file";
}

std::string RemoteFile::symbolOf(std::string_view name, bool isFolder) {
    if (isFolder) return lookUp(folderSymbols, lower(name), "folder.fill");
    // Files are matched by lowercased extension, so "IMG.JPG" gets "photo". An extension not in
    // the table, or no extension, gets "doc".
    return lookUp(fileSymbols, lower(paths::extension(name)), "doc");
}

std::optional<Date> RemoteFile::dateOf(std::string_view dateAdded) {
    // The forms are tried from strictest to loosest: with a fraction, then without one, then a
    // space-separated local time. That last form has no zone and goes through dateFromLocal rather
    // than an offset.
    if (auto date = internetDateTime(dateAdded, true)) return date;
    if (auto date = internetDateTime(dateAdded, false)) return date;
    return localDateTime(dateAdded);
}

namespace json {

RemoteFile Coder<RemoteFile>::read(const Json& value, std::string_view path) {
    const ObjectReader object(value, path);
    RemoteFile file;
    file.size = object.required<std::int64_t>("size");
    file.isFolder = object.required<bool>("isFolder");
    file.dateAdded = object.required<std::string>("dateAdded");
    file.name = object.required<std::string>("name");
    file.path = object.required<std::string>("path");
    file.parentPath = object.required<std::string>("parentPath");
    file.objectId = object.required<std::uint32_t>("objectId");
    // An absent nameCut reads as false, which pairs with the writer leaving it out when false.
    file.nameCut = object.optional<bool>("nameCut").value_or(false);
    return file;
}

Json Coder<RemoteFile>::write(const RemoteFile& file) {
    Json out{{"size", file.size},        {"isFolder", file.isFolder}, {"dateAdded", file.dateAdded},
             {"name", file.name},        {"path", file.path},         {"parentPath", file.parentPath},
             {"objectId", file.objectId}};
    // Written only where it is true, so that every other item is the record it always was.
    if (file.nameCut) out["nameCut"] = true;
    return out;
}

} // namespace json
} // namespace pylune

std::size_t std::hash<pylune::RemoteFile>::operator()(const pylune::RemoteFile& f) const noexcept {
    // Every field is hashed, so records that are equal under the defaulted equality hash alike.
    return pylune::hashValues(f.size, f.isFolder, f.dateAdded, f.name, f.path, f.parentPath, f.objectId,
                              f.nameCut);
}
