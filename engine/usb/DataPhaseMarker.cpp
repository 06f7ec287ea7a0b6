#include "usb/DataPhaseMarker.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace pylune {
namespace {

// A folder of this user's that no one else can write to, opened without following a link.
FileDescriptor privateFolder(const std::string& path, bool create) {
    if (create && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return {};
    FileDescriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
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
    const std::string base = temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp";
    return privateFolder(base + "/pylune-" + std::to_string(::geteuid()), true);
}

bool fileName(std::string_view name) {
    return !name.empty() && name.find('/') == std::string_view::npos && name != "." && name != "..";
}

} // namespace

std::optional<DataPhaseMarker> DataPhaseMarker::take(const std::string& device) {
    if (!fileName(device)) return std::nullopt;
    auto folder = markerFolder();
    if (!folder) return std::nullopt;
    const std::string name = "usb-" + device;
    FileDescriptor file(
        ::openat(folder.get(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat status {};
    if (!file || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    char mark = 0;
    auto phase = OutgoingPhase::none;
    if (::pread(file.get(), &mark, 1, 0) == 1)
        for (const auto known : {OutgoingPhase::due, OutgoingPhase::underway})
            if (mark == static_cast<char>(known)) phase = known;
    return DataPhaseMarker(std::move(folder), name, std::move(file), phase);
}

DataPhaseMarker::DataPhaseMarker(FileDescriptor folder, std::string name, FileDescriptor file,
                                 OutgoingPhase phase)
    : folder_(std::move(folder))
    , name_(std::move(name))
    , file_(std::move(file))
    , phase_(phase) {}

DataPhaseMarker::~DataPhaseMarker() {
    if (file_ && phase_ == OutgoingPhase::none) ::unlinkat(folder_.get(), name_.c_str(), 0);
}

void DataPhaseMarker::set(OutgoingPhase phase) noexcept {
    if (phase == phase_) return;
    phase_ = phase;
    const char mark = static_cast<char>(phase);
    // It survives this program's death without a flush: the kernel holds it until the next
    // program reads it.
    static_cast<void>(::pwrite(file_.get(), &mark, 1, 0));
}

} // namespace pylune
