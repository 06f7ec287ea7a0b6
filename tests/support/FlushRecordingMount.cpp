/*
 * Runs a FUSE file system program for a test inside a scratch folder, started with a backing
 * folder, a mount point and a log file, plus a --fail option for each path in failing. When it
 * cannot run, unavailable_ holds the reason and daemon_ stays empty. The destructor unmounts only
 * when daemon_ is set. records and count read the log file afresh on each call.
 */
#include "support/FlushRecordingMount.h"

#include <algorithm>
#include <fstream>

namespace pylune::testing {

FlushRecordingMount::FlushRecordingMount(const std::vector<std::string>& failing)
    : backing_(folder_ / "backing")
    , mount_(folder_ / "mount")
    , log_(folder_ / "flushes") {
    const std::string program = PYLUNE_FLUSH_FS;
    // An empty PYLUNE_FLUSH_FS means the build made no such program.
    if (program.empty()) {
        unavailable_ = "libfuse3-dev was not installed when this build was configured";
        return;
    }
    if (!std::filesystem::exists("/dev/fuse")) {
        unavailable_ = "this machine has no /dev/fuse, so no FUSE file system can be mounted";
        return;
    }
    std::filesystem::create_directory(backing_);
    std::filesystem::create_directory(mount_);
    std::vector<std::string> command{program, backing_.string(), mount_.string(), log_.string()};
    for (const auto& path : failing)
        command.insert(command.end(), {"--fail", path});
    // A leak report at its exit would say nothing about the program under test.
    daemon_ = std::make_unique<ChildProcess>(command, std::vector<std::string>{"ASAN_OPTIONS=detect_leaks=0"},
                                             ChildProcess::Errors::joined);
    // The daemon must print "mounted" as its first line within readLine's patience; anything else
    // or silence marks the mount unavailable, and resetting daemon_ kills and reaps it through
    // ChildProcess's destructor.
    const auto said = daemon_->readLine();
    if (said != "mounted") {
        unavailable_ = "the FUSE file system could not be mounted: " + said.value_or("it said nothing");
        daemon_.reset();
    }
}

FlushRecordingMount::~FlushRecordingMount() {
    // Never mounted, so there is nothing to unmount or reap.
    if (!daemon_) return;
    // Unmounting ends the file system's program; a busy mount goes once nothing uses it.
    if (ChildProcess({"fusermount3", "-u", mount_.string()}).wait() != 0)
        ChildProcess({"fusermount3", "-u", "-z", mount_.string()}).wait();
    // Closes the daemon's input and reaps it, killing it if it has not ended in time.
    daemon_->wait();
}

// A log that does not exist yet gives an empty list.
std::vector<std::string> FlushRecordingMount::records() const {
    std::vector<std::string> lines;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Counts only whole lines that equal record exactly.
long FlushRecordingMount::count(const std::string& record) const {
    const auto lines = records();
    return std::count(lines.begin(), lines.end(), record);
}

} // namespace pylune::testing
