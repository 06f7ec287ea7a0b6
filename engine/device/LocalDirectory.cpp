/*
 * Opens one local folder and reaches paths beneath it through descriptors, one piece at a time.
 * `parent` validates the relative path, duplicates the root's descriptor and opens each folder
 * piece with `child`, which may create it first. The last piece is returned with its folder, so
 * the caller can open it. `read` opens a file without following links or blocking, then checks its
 * type and its size. Failures become MTPErrors through `failure`.
 */
#include "device/LocalDirectory.h"

#include "error/MTPError.h"
#include "text/Unicode.h"
#include "transfer/TransferSafety.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace pylune {
namespace {

constexpr int folderFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;
constexpr int readFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

// Example: "a/b/c" gives {"a", "b", "c"}; a path without a slash gives one piece.
std::vector<std::string_view> pieces(std::string_view relativePath) {
    std::vector<std::string_view> out;
    for (;;) {
        const auto slash = relativePath.find('/');
        out.push_back(relativePath.substr(0, slash));
        if (slash == std::string_view::npos) return out;
        relativePath.remove_prefix(slash + 1);
    }
}

bool makeFolder(int parent, const std::string& name) {
    // An existing entry counts as success; the `openat` with `O_DIRECTORY` that follows decides
    // whether it really is a folder.
    return ::mkdirat(parent, name.c_str(), 0700) == 0 || errno == EEXIST;
}

} // namespace

MTPError LocalDirectory::failure(std::string_view name) {
    // errno is read before building the message, which could change it.
    const int error = errno;
    return MTPError(code::General, "Couldn’t access “" + text::repaired(name) + "”: " + std::strerror(error));
}

LocalDirectory::LocalDirectory(const std::filesystem::path& path)
    : descriptor_(::open(path.c_str(), folderFlags)) {
    if (!descriptor_) throw failure(path.native());
}

std::pair<FileDescriptor, std::string> LocalDirectory::parent(std::string_view relativePath,
                                                              bool create) const {
    // The remote-path rules are reused by giving the path a leading slash.
    TransferSafety::validateRemotePath("/" + std::string(relativePath));
    const auto parts = pieces(relativePath);

    // The root's descriptor is duplicated so that replacing `current` along the walk never closes
    // the root's own.
    FileDescriptor current(::fcntl(descriptor_.get(), F_DUPFD_CLOEXEC, 0));
    if (!current) throw failure(relativePath);
    // Every piece but the last is opened. Example: "a/b/c.txt" opens a, then b, and returns b's
    // descriptor with "c.txt".
    for (std::size_t i = 0; i + 1 < parts.size(); ++i)
        current = child(current.get(), parts[i], create, relativePath);
    return {std::move(current), std::string(parts.back())};
}

FileDescriptor LocalDirectory::child(int folder, std::string_view name, bool create,
                                     std::string_view relativePath) {
    const std::string piece(name);
    if (create && !makeFolder(folder, piece)) throw failure(relativePath);
    // Opening it as a folder without following links proves it is a real folder.
    FileDescriptor opened(::openat(folder, piece.c_str(), folderFlags));
    if (!opened) throw failure(relativePath);
    return opened;
}

void LocalDirectory::directory(std::string_view relativePath) const {
    const auto [folder, leaf] = parent(relativePath, true);
    // `parent` has made the missing ancestors; this makes and checks the leaf folder.
    child(folder.get(), leaf, true, relativePath);
}

FileDescriptor LocalDirectory::read(std::string_view relativePath, std::int64_t expected) const {
    const auto [folder, leaf] = parent(relativePath, false);
    return read(folder.get(), leaf, relativePath, expected);
}

FileDescriptor LocalDirectory::read(int folder, std::string_view name, std::string_view relativePath,
                                    std::int64_t expected) {
    FileDescriptor file(::openat(folder, std::string(name).c_str(), readFlags));
    if (!file) throw failure(relativePath);
    struct stat status {};
    // `fstat` on the opened descriptor checks the very file that was opened, not whatever the path
    // names now.
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size != expected)
        throw MTPError(code::General,
                       "The source file changed after transfer preparation: " + std::string(relativePath));
    // A regular file never blocks; clear the flag so reads behave as usual.
    ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    return file;
}

Date LocalDirectory::modificationDate(const FileDescriptor& file) {
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) throw failure("file metadata");
    return {status.st_mtim.tv_sec, static_cast<std::int32_t>(status.st_mtim.tv_nsec)};
}

void LocalDirectory::setModificationDate(const std::optional<Date>& date, const FileDescriptor& file) {
    if (!date) return;
    // Index 0 is the access time and 1 the modification time; microseconds stay 0.
    timeval times[2]{};
    const Date now = Date::now();
    times[0].tv_sec = now.seconds;
    // Whole seconds toward zero: the stored seconds are the floor, which differs before 1970.
    times[1].tv_sec = date->seconds < 0 && date->nanoseconds > 0 ? date->seconds + 1 : date->seconds;
    if (::futimes(file.get(), times) != 0) throw failure("file modification date");
}

} // namespace pylune
