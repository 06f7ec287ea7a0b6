/*
 * Carries out uploads and downloads between local folders and the phone. An upload builds a local
 * manifest and checks names, space and top-level collisions before it creates anything. Then,
 * entry by entry, it makes each folder on the phone or reads each file through a LocalFolderChain
 * and sends it, recording the handles of new folders so later entries find their parent. A
 * download resolves and walks the chosen items, then writes each file through a LocalFolderChain
 * under the destination. SavedFiles holds each item's progress event until its file is fsynced;
 * folders are fsynced as the chain leaves them, and the destination last.
 */
#include "codec/ObjectDataset.h"
#include "device/LocalDirectory.h"
#include "device/LocalFolderChain.h"
#include "device/PyluneEngine.h"
#include "device/SavedFiles.h"
#include "device/TransferCounters.h"
#include "error/MTPError.h"
#include "system/SystemError.h"
#include "transfer/PathOwners.h"
#include "transfer/TransferSafety.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <optional>
#include <unistd.h>

namespace pylune {
namespace {

// O_EXCL refuses a name that already exists and O_NOFOLLOW a symbolic link as the last component,
// so a download never writes over or through something already there.
constexpr int createFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// "a/b/c" gives "a/b"; "c" gives the empty path of the transfer's own folder.
std::string parentOf(std::string_view relativePath) {
    const auto slash = relativePath.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(relativePath.substr(0, slash));
}

// "a/b/c" gives "c"; a path without a slash is returned whole.
std::string lastOf(std::string_view relativePath) {
    const auto slash = relativePath.rfind('/');
    return std::string(slash == std::string_view::npos ? relativePath : relativePath.substr(slash + 1));
}

// The local folder that holds a chosen item (an absolute path): a folder named with a
// trailing "/" lies in the folder above it, not in itself.
std::filesystem::path folderHolding(const std::filesystem::path& source) {
    return withoutTrailingSeparators(source).parent_path();
}

// Fills as much of `into` as the file still holds: a short count means it ended early.
std::size_t readFully(int descriptor, std::span<std::uint8_t> into, std::string_view name) {
    std::size_t filled = 0;
    // read may return fewer bytes than asked, so it loops; 0 means end of file and EINTR retries.
    while (filled < into.size()) {
        const auto got = ::read(descriptor, into.data() + filled, into.size() - filled);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            throw LocalDirectory::failure(name);
        }
        filled += static_cast<std::size_t>(got);
    }
    return filled;
}

void writeFully(int descriptor, ByteView data, std::string_view name) {
    // write may take only part of the data; the rest is written from where it stopped.
    while (!data.empty()) {
        const auto wrote = ::write(descriptor, data.data(), data.size());
        if (wrote < 0) {
            if (errno == EINTR) continue;
            throw LocalDirectory::failure(name);
        }
        data = data.subspan(static_cast<std::size_t>(wrote));
    }
}

} // namespace

void PyluneEngine::upload(std::uint32_t storage, const std::vector<std::filesystem::path>& sources,
                          std::string_view destination) {
    if (sources.empty()) return;
    TransferSafety::validateRemotePath(destination);
    // Every name and the total size are checked before anything is created on the phone.
    const auto manifest = TransferSafety::localManifest(sources);
    const auto total = TransferSafety::totalBytes(manifest);
    for (const auto& entry : manifest)
        requirePhoneNameLength(lastOf(entry.relativePath));
    writable(storage, total);

    const auto target = resolve(destination, storage);
    if (!target.isFolder) throw MTPError(code::General, "The destination is not a folder.");
    std::vector<std::string> sourceNames;
    sourceNames.reserve(sources.size());
    for (const auto& source : sources)
        sourceNames.push_back(lastComponent(source));
    // Each source becomes an entry of the same destination folder, so two sources with the same
    // last name would collide.
    TransferSafety::requireUnique(sourceNames);
    const auto& existing = children(storage, target.objectId, target.path);
    for (const auto& name : sourceNames)
        if (existing.collides(name, nameRoom_)) throw MTPError(code::Collision, name);

    // `owner` gives the index of the source an entry's path begins with, which indexes `sources`.
    PathOwners sourceOwners;
    for (const auto& name : sourceNames)
        sourceOwners.add(name, true);
    // The phone handle of each folder made so far, by relative path, with "" for the destination.
    // A folder must come before its contents in the manifest, or its children fail as an invalid
    // manifest.
    std::map<std::string, std::uint32_t, std::less<>> handles{{"", target.objectId}};
    TransferCounters counters(total, static_cast<std::int64_t>(manifest.size()),
                              [this](const JSONValue& progress) { emit("progress", progress); });
    // The folder of each source, and the folders opened in it for the files read so far.
    std::optional<std::pair<std::size_t, LocalDirectory>> sourceFolder;
    std::optional<LocalFolderChain> folders;
    for (const auto& entry : manifest) {
        const auto parentRelative = parentOf(entry.relativePath);
        const auto parentHandle = handles.find(parentRelative);
        if (parentHandle == handles.end()) throw MTPError(code::Protocol, "Invalid upload manifest.");
        const auto source = sourceOwners.owner(entry.relativePath);
        if (!source) throw MTPError(code::Protocol, "Invalid upload manifest.");
        const auto& sourcePath = sources[*source];

        const auto name = lastOf(entry.relativePath);
        // Destination "/Music" and entry "a/b.mp3" give "/Music/a/b.mp3"; the root case avoids a
        // double slash.
        const auto phonePath = destination == "/" ? "/" + entry.relativePath
                                                  : std::string(destination) + "/" + entry.relativePath;
        emit("preprocess", JSONValue::object({{"fullPath", JSONValue::string(phonePath)}}));
        // Only the folder's path and handle take part in the checks, not its name.
        const RemoteFile parentFolder("", paths::parent(phonePath), 0, true, parentHandle->second, "");
        assertAbsent(name, storage, parentFolder);
        counters.begin(name, phonePath, entry.size);

        if (entry.isFolder) {
            handles[entry.relativePath] = sendObjectInfo(storage, parentFolder, name, true, 0, Date::now());
        } else {
            // The chain holds a reference to the LocalDirectory in `sourceFolder`, so it is reset
            // before `emplace` replaces that directory. A new chain is opened only when the source
            // changes.
            if (!sourceFolder || sourceFolder->first != *source) {
                folders.reset();
                sourceFolder.emplace(*source, LocalDirectory(folderHolding(sourcePath)));
                folders.emplace(sourceFolder->second);
            }
            // The file is reached through the chain without creating anything, from the folder
            // holding its manifest path.
            const auto file = LocalDirectory::read(folders->folder(parentRelative, false), name,
                                                   entry.relativePath, entry.size);
            const auto modified = LocalDirectory::modificationDate(file);
            // SendObjectInfo gives the new handle that the SendObject after it fills.
            const auto handle = sendObjectInfo(storage, parentFolder, name, false,
                                               static_cast<std::uint64_t>(entry.size), modified);
            // The phone is promised `entry.size` bytes; each callback fills a piece from the file
            // and counts it for progress.
            usableSession().send(Operation::SendObject, {}, static_cast<std::uint64_t>(entry.size),
                                 [&](std::span<std::uint8_t> into) {
                                     const auto got = readFully(file.get(), into, entry.relativePath);
                                     counters.moved(got);
                                     return got;
                                 });
            std::uint8_t extra = 0;
            // A byte still readable after the promised size means the file grew since the manifest
            // was made.
            if (readFully(file.get(), {&extra, 1}, entry.relativePath) != 0)
                throw MTPError(code::General, "The source file grew during upload: " + name);
            created(storage, parentFolder, handle, name);
        }
        // Reached for folders and files alike, so every manifest entry counts as finished once.
        counters.finished();
    }
}

void PyluneEngine::download(std::uint32_t storage, const std::vector<std::string>& sources,
                            const std::filesystem::path& destination) {
    std::vector<std::string> sourceNames;
    sourceNames.reserve(sources.size());
    for (const auto& source : sources)
        sourceNames.push_back(paths::lastComponent(source));
    // Each source becomes a name in the destination, so the last components must differ.
    TransferSafety::requireUnique(sourceNames);
    PathOwners sourceOwners;
    for (const auto& source : sources)
        sourceOwners.add(source, true);
    // A source inside another chosen folder would be downloaded twice.
    for (const auto& source : sources)
        if (sourceOwners.insideAnother(source))
            throw MTPError(code::General, "Select a folder or its contents, rather than both.");

    std::vector<RemoteFile> chosen;
    chosen.reserve(sources.size());
    for (const auto& source : sources)
        chosen.push_back(resolve(source, storage));
    for (const auto& item : chosen)
        if (excludedNames_.contains(item.name))
            throw MTPError(code::General, "Choose files or folders inside the storage root.");

    std::vector<RemoteFile> items;
    // Each chosen folder is followed by the items its recursive walk finds, so every folder
    // precedes its contents, as LocalFolderChain needs.
    for (const auto& item : chosen) {
        items.push_back(item);
        if (!item.isFolder) continue;
        const auto folder = resolve(item.path, storage);
        if (!folder.isFolder) throw MTPError(code::General, "Choose a folder to browse.");
        // The walk's visited set starts with the folder's own handle.
        Walk state{storage, true, true, {folder.objectId}, {}};
        walk(state, folder.path, folder.objectId, 0);
        auto found = state.result.files();
        items.insert(items.end(), std::make_move_iterator(found.begin()),
                     std::make_move_iterator(found.end()));
    }
    const auto manifest = TransferSafety::remoteManifest(chosen, items);
    const auto total = TransferSafety::totalBytes(manifest);

    PathOwners owners;
    for (const auto& item : chosen)
        owners.add(item.path, true);
    const LocalDirectory target(destination);
    TransferCounters counters(total, static_cast<std::int64_t>(items.size()),
                              [this](const JSONValue& progress) { emit("progress", progress); });
    SavedFiles saved;
    LocalFolderChain folders(target, SavedFiles::flushFolder);
    for (const auto& item : items) {
        const auto index = owners.owner(item.path);
        if (!index) throw MTPError(code::Protocol, "Invalid download manifest.");
        const auto& owner = chosen[*index];
        // Chosen "/DCIM/Camera" and item "/DCIM/Camera/x.jpg" give "Camera/x.jpg".
        const auto relativePath = owner.name + item.path.substr(owner.path.size());
        counters.begin(item.name, item.path, item.size);
        // The item is copied now, because SavedFiles may run the callback after `begin` has moved
        // on to a later item.
        auto finished = [&counters, done = counters.current()] { counters.finished(done); };

        if (item.isFolder) {
            // Creates the folder and any missing ones above it; the descriptor stays in the chain
            // until the walk leaves the folder.
            folders.folder(relativePath, true);
            // Waiting files are flushed before the folder's event is queued behind them.
            saved.flushDue();
            saved.finished(std::move(finished));
        } else {
            const int folder = folders.folder(parentOf(relativePath), true);
            // The mode 0600 applies only to the file created here; an existing name fails instead.
            FileDescriptor file(::openat(folder, lastOf(relativePath).c_str(), createFlags, 0600));
            if (!file) throw LocalDirectory::failure(relativePath);
            usableSession().receive(Operation::GetObject, {item.objectId},
                                    static_cast<std::uint64_t>(item.size), [&](ByteView piece) {
                                        writeFully(file.get(), piece, relativePath);
                                        counters.moved(piece.size());
                                    });
            LocalDirectory::setModificationDate(item.modified(), file);
            saved.flushDue();
            // The descriptor moves into SavedFiles and stays open until its fsync.
            saved.written(std::move(file), relativePath, std::move(finished));
        }
    }
    // Every file, then every folder it went into, is on the disk before the download is done.
    saved.flushAll();
    folders.leaveAll();
    // The destination's own names survive only after it is flushed; a download of nothing made
    // none.
    if (!items.empty()) SavedFiles::flushFolder(target.descriptor(), destination.native());
}

} // namespace pylune
