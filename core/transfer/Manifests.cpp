/*
 * Builds a transfer's manifest: a flat list of entries whose paths begin with the name of a chosen
 * top-level item. Local items are walked depth-first on disk, and each folder is listed before its
 * contents. Device items arrive as roots and descendants, and each descendant is placed under the
 * root that owns its path. totalBytes then sums the file sizes of either kind of manifest.
 */
#include "error/MTPError.h"
#include "system/DirectoryListing.h"
#include "system/SystemError.h"
#include "text/Unicode.h"
#include "transfer/PathOwners.h"
#include "transfer/TransferSafety.h"

#include <cerrno>
#include <limits>
#include <sys/stat.h>
#include <unordered_map>

namespace pylune {
namespace {

void addLocalItem(const std::filesystem::path& item, const std::string& name, const std::string& relativePath,
                  Manifest& manifest) {
    struct stat status {};
    // lstat is used rather than stat, so a link is seen as itself and refused below instead of
    // being followed.
    if (::lstat(item.c_str(), &status) != 0) throw systemError(errno, "read the attributes of", item);
    const bool isDirectory = S_ISDIR(status.st_mode);
    if (S_ISLNK(status.st_mode) || !(S_ISREG(status.st_mode) || isDirectory))
        throw MTPError(code::General, "“" + text::repaired(name) +
                                          "” is a link or special file. Choose the original file instead.");
    TransferSafety::validateName(name);
    manifest.push_back(
        {relativePath, isDirectory ? 0 : static_cast<std::int64_t>(status.st_size), isDirectory});
    if (!isDirectory) return;

    auto children = directoryNames(item);
    // Metadata names inside a folder are dropped silently, and the uniqueness check then applies,
    // folder by folder, to the names that remain.
    std::erase_if(children, [](const std::string& child) { return TransferSafety::isMetadataName(child); });
    TransferSafety::requireUnique(children);
    for (const auto& child : children)
        addLocalItem(item / child, child, relativePath + "/" + child, manifest);
}

} // namespace

Manifest TransferSafety::localManifest(const std::vector<std::filesystem::path>& items) {
    std::vector<std::string> names;
    names.reserve(items.size());
    for (const auto& item : items)
        names.push_back(lastComponent(item));
    requireUnique(names);

    Manifest manifest;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // A chosen top-level item with a metadata name is refused outright rather than skipped.
        if (isMetadataName(names[i]))
            throw MTPError(code::General, "Pylune excludes this system metadata file from transfers.");
        // The name doubles as the relative path, so every entry under this item starts with it.
        addLocalItem(withoutTrailingSeparators(items[i]), names[i], names[i], manifest);
    }
    return manifest;
}

Manifest TransferSafety::remoteManifest(const std::vector<RemoteFile>& roots,
                                        const std::vector<RemoteFile>& descendants) {
    std::vector<std::string> rootNames;
    rootNames.reserve(roots.size());
    for (const auto& root : roots)
        rootNames.push_back(root.name);
    requireUnique(rootNames);

    PathOwners owners;
    for (const auto& root : roots)
        owners.add(root.path, root.isFolder);
    Manifest manifest;
    std::unordered_map<std::string, std::string> pathsByKey;
    const auto add = [&](const RemoteFile& item) {
        validateRemotePath(item.path);
        validateName(item.name);
        if (paths::lastComponent(item.path) != item.name || item.size < 0)
            throw MTPError(code::General, "Invalid device metadata for " + item.name + ".");

        const auto index = owners.owner(item.path);
        if (!index)
            throw MTPError(code::General, "The device returned an object outside the selected folder.");
        const auto* owner = &roots[*index];

        // A root's own path leaves an empty suffix. For example, root "/DCIM/Camera" named
        // "Camera" and item "/DCIM/Camera/2024/x.jpg" give "Camera/2024/x.jpg".
        const auto relativePath = owner->name + item.path.substr(owner->path.size());
        // Two different objects whose relative paths share a collision key would land on one name,
        // so that is an error, while the same device path seen twice is kept only once.
        const auto [known, added] = pathsByKey.try_emplace(collisionKey(relativePath), item.path);
        if (!added) {
            if (known->second == item.path) return; // the same object listed twice
            throw MTPError(code::Collision, relativePath);
        }
        manifest.push_back({relativePath, item.size, item.isFolder});
    };
    // Roots are added first, so each chosen item comes before its descendants in the manifest.
    for (const auto& root : roots)
        add(root);
    for (const auto& item : descendants)
        add(item);
    return manifest;
}

std::int64_t TransferSafety::totalBytes(const Manifest& manifest) {
    std::int64_t total = 0;
    for (const auto& entry : manifest) {
        if (entry.isFolder) continue;
        // The limit is checked before adding, so the sum never overflows. Folders carry no bytes
        // and are skipped.
        if (entry.size < 0 || entry.size > std::numeric_limits<std::int64_t>::max() - total)
            throw MTPError(code::General, "Invalid transfer size.");
        total += entry.size;
    }
    return total;
}

} // namespace pylune
