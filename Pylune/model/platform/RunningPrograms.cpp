/*
 * Walks the all-digit entries of a proc folder, keeps the processes whose real user id matches,
 * and names each by the base name of its executable link, falling back to its first command-line
 * argument. Names are gathered with their process ids, sorted by id and returned without them.
 * Every read is made relative to the open proc folder's descriptor, and a process whose files
 * cannot be read is skipped instead of failing the listing.
 */
#include "model/platform/RunningPrograms.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace pylune {
namespace {

std::string baseName(std::string_view path) {
    // A path with no slash is returned whole; "/usr/bin/vim" gives "vim".
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string executableName(int proc, const std::string& process) {
    char target[4096];
    const ssize_t length = ::readlinkat(proc, (process + "/exe").c_str(), target, sizeof target);
    // Nothing on a failed read, and also when the link fills the whole buffer, since readlinkat
    // does not say whether it cut the target short.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return {};
    std::string_view path(target, static_cast<std::size_t>(length));
    // A program replaced on disk while it runs still holds its old name.
    constexpr std::string_view deleted = " (deleted)";
    // "/usr/bin/app (deleted)" becomes "/usr/bin/app" before the base name is taken.
    if (path.ends_with(deleted)) path.remove_suffix(deleted.size());
    return baseName(path);
}

// The first 4 KiB of a file of the process's folder; empty when it cannot be read.
std::string readStart(int proc, const std::string& process, const char* file) {
    const int fd = ::openat(proc, (process + "/" + file).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buffer[4096];
    const ssize_t length = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

std::string firstArgumentName(int proc, const std::string& process) {
    const std::string arguments = readStart(proc, process, "cmdline");
    // cmdline separates arguments with NUL bytes, so the text up to the first one is argv[0]; with
    // no NUL found, find gives npos and the whole read is used.
    return baseName(std::string_view(arguments).substr(0, arguments.find('\0')));
}

// The real user id of the "Uid:" line (real, effective, saved, file system).
std::optional<uid_t> realUser(int proc, const std::string& process) {
    const std::string status = readStart(proc, process, "status");
    const std::size_t line = status.find("\nUid:");
    if (line == std::string::npos) return std::nullopt;
    // Steps past the five characters of "\nUid:" to the blanks before the first of the four ids.
    const char* digits = status.c_str() + line + 5;
    while (*digits == ' ' || *digits == '\t')
        ++digits;
    uid_t user = 0;
    const auto [end, error] = std::from_chars(digits, status.c_str() + status.size(), user);
    // A missing or malformed number gives no user, which the caller's comparison treats as a
    // mismatch.
    if (error != std::errc() || end == digits) return std::nullopt;
    return user;
}

} // namespace

std::vector<std::string> runningPrograms(const std::filesystem::path& proc, uid_t user) {
    std::vector<std::pair<std::uint64_t, std::string>> programs;
    DIR* directory = ::opendir(proc.c_str());
    if (directory == nullptr) return {};
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name = entry->d_name;
        // Only all-digit names are processes; ".", ".." and the other proc entries are skipped.
        if (name.empty() || !std::all_of(name.begin(), name.end(),
                                         [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            continue;
        const std::string process(name);
        if (realUser(::dirfd(directory), process) != user) continue;
        std::string program = executableName(::dirfd(directory), process);
        if (program.empty()) program = firstArgumentName(::dirfd(directory), process);
        // The numeric id is kept beside the name so the sort below orders by process id, not by
        // name.
        if (!program.empty()) programs.emplace_back(std::stoull(std::string(name)), std::move(program));
    }
    ::closedir(directory);
    std::sort(programs.begin(), programs.end());
    std::vector<std::string> names;
    names.reserve(programs.size());
    for (auto& [pid, program] : programs)
        names.push_back(std::move(program));
    return names;
}

} // namespace pylune
