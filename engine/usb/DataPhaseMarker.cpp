/*
 * Keeps a one-byte mark per device in a folder private to this user, so that a later run learns
 * whether the last one left it open. `take` creates or opens the file and reads the mark, and
 * `set` writes the mark only when it changes. The destructor removes the file only when the mark
 * is closed, so an open mark outlives the program.
 */
#include "usb/DataPhaseMarker.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace pylune {
namespace {

constexpr char openMark = '1';
constexpr char closedMark = '0';

// A folder of this user's that no one else can write to, opened without following a link.
FileDescriptor privateFolder(const std::string& path, bool create) {
    if (create && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return {};
    FileDescriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    // Refuses a folder that the effective user does not own or that has any group or other
    // permission bit; mode 0755 leaves 055 and is refused.
    if (!folder || ::fstat(folder.get(), &status) != 0 || status.st_uid != ::geteuid() ||
        (status.st_mode & 077) != 0)
        return {};
    return folder;
}

FileDescriptor markerFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        if (privateFolder(runtime, false)) return privateFolder(std::string(runtime) + "/pylune", true);
    }
    const char* temporary = std::getenv("TMPDIR");
    // A relative or missing TMPDIR falls back to /tmp, and the user id in the name keeps each
    // user's folder apart.
    const std::string base = temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp";
    return privateFolder(base + "/pylune-" + std::to_string(::geteuid()), true);
}

bool fileName(std::string_view name) {
    return !name.empty() && name.find('/') == std::string_view::npos && name != "." && name != "..";
}

} // namespace

std::optional<DataPhaseMarker> DataPhaseMarker::take(const std::string& device) {
    // A device name that is empty, holds a slash or is a dot name gives no marker.
    if (!fileName(device)) return std::nullopt;
    auto folder = markerFolder();
    if (!folder) return std::nullopt;
    const std::string name = "usb-" + device;
    FileDescriptor file(
        ::openat(folder.get(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat status {};
    if (!file || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    char mark = 0;
    // A new, empty file reads nothing and so counts as closed, as does any byte other than the
    // open mark.
    const bool open = ::pread(file.get(), &mark, 1, 0) == 1 && mark == openMark;
    return DataPhaseMarker(std::move(folder), name, std::move(file), open);
}

DataPhaseMarker::DataPhaseMarker(FileDescriptor folder, std::string name, FileDescriptor file, bool open)
    : folder_(std::move(folder))
    , name_(std::move(name))
    , file_(std::move(file))
    , open_(open) {}

DataPhaseMarker::~DataPhaseMarker() {
    if (file_ && !open_) ::unlinkat(folder_.get(), name_.c_str(), 0);
}

void DataPhaseMarker::set(bool open) noexcept {
    if (open == open_) return;
    open_ = open;
    const char mark = open ? openMark : closedMark;
    // It survives this program's death without a flush: the kernel holds it until the next
    // program reads it.
    static_cast<void>(::pwrite(file_.get(), &mark, 1, 0));
}

} // namespace pylune
