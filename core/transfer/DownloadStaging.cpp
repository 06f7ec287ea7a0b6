#include "transfer/DownloadStaging.h"

#include "device/ByteString.h"
#include "error/MTPError.h"
#include "system/DirectoryListing.h"
#include "system/FileDescriptor.h"
#include "system/SystemError.h"
#include "text/Unicode.h"
#include "transfer/TransferSafety.h"
#include "wire/UUID.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pylune {
namespace {

// Makes the folder's names reach stable storage: a rename is done once the folder it went
// into says so, on every file system (a FUSE one sees no flush of the whole disk).
void flushFolder(const std::filesystem::path& folder) {
    const FileDescriptor opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened || ::fsync(opened.get()) != 0) throw systemError(errno, "save the download in", folder);
}

std::string firstPiece(std::string_view relativePath) {
    while (!relativePath.empty() && relativePath.front() == '/')
        relativePath.remove_prefix(1);
    return std::string(relativePath.substr(0, relativePath.find('/')));
}

} // namespace

DownloadStaging::DownloadStaging(std::filesystem::path destination, Manifest manifest)
    : directory_(destination / (".Pylune-transfer-" + UUID::random().text()))
    , destination_(std::move(destination))
    , manifest_(std::move(manifest)) {
    for (const auto& entry : manifest_)
        TransferSafety::validateRemotePath("/" + entry.relativePath);
    if (::mkdir(directory_.c_str(), 0700) != 0)
        throw systemError(errno, "create the staging folder", directory_);
}

int DownloadStaging::moveWithoutReplacing(const std::filesystem::path& from,
                                          const std::filesystem::path& to) const {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

void DownloadStaging::moveItem(const std::filesystem::path& from, const std::filesystem::path& to) const {
    const int error = moveWithoutReplacing(from, to);
    if (error == 0) return;
    // The Linux NFS client and FUSE file systems without rename2 refuse the flag. There the
    // move is made of steps that each fail rather than replace anything; never a plain rename.
    if (error != EINVAL) throw systemError(error, "move the download to", to);
    struct stat status {};
    if (::lstat(from.c_str(), &status) != 0) throw systemError(errno, "move the download to", to);
    if (S_ISDIR(status.st_mode)) {
        // Renaming a folder onto an empty one of our own making replaces only that; should
        // anything have appeared inside it meanwhile, the rename fails instead.
        if (::mkdir(to.c_str(), 0700) != 0) throw systemError(errno, "move the download to", to);
        if (::rename(from.c_str(), to.c_str()) != 0) {
            const int failed = errno;
            ::rmdir(to.c_str());
            throw systemError(failed, "move the download to", to);
        }
        return;
    }
    // A second name for the file, which fails where one exists, then the staged name goes.
    if (::link(from.c_str(), to.c_str()) != 0) throw systemError(errno, "move the download to", to);
    if (::unlink(from.c_str()) != 0) {
        const int failed = errno;
        ::unlink(to.c_str());
        throw systemError(failed, "move the download to", to);
    }
}

void DownloadStaging::verify(const CancellationToken& cancellation) const {
    for (const auto& entry : manifest_) {
        cancellation.throwIfCancelled();
        const auto item = directory_ / entry.relativePath;
        struct stat status {};
        if (::lstat(item.c_str(), &status) != 0) throw systemError(errno, "read", item);
        const bool rightType = entry.isFolder ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode);
        if (!rightType)
            throw MTPError(code::General,
                           "The downloaded object “" + entry.relativePath + "” has the wrong type.");
        if (!entry.isFolder && status.st_size != entry.size)
            throw MTPError(code::General, "“" + entry.relativePath + "” is incomplete. Expected " +
                                              byteString(entry.size) + "; the download has " +
                                              byteString(status.st_size) + ".");
    }
}

std::vector<std::filesystem::path> DownloadStaging::publish(const CancellationToken& cancellation) const {
    verify(cancellation);

    std::vector<std::string> names;
    for (const auto& entry : manifest_) {
        auto name = firstPiece(entry.relativePath);
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    // Code-point order of the canonical forms: UTF-8 byte order is code-point order.
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return text::composed(a) < text::composed(b);
    });

    TransferSafety::rejectCollisions(names, directoryNames(destination_));

    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> moved;
    try {
        for (const auto& name : names) {
            cancellation.throwIfCancelled();
            const auto from = directory_ / name;
            const auto to = destination_ / name;
            moveItem(from, to);
            moved.emplace_back(from, to);
        }
        if (!moved.empty()) flushFolder(destination_);
    } catch (...) {
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
            try {
                moveItem(it->second, it->first);
            } catch (...) {
                // Undoing goes on: every item that can go back does.
            }
        }
        throw;
    }

    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
    std::vector<std::filesystem::path> published;
    published.reserve(moved.size());
    for (const auto& pair : moved)
        published.push_back(pair.second);
    return published;
}

} // namespace pylune
