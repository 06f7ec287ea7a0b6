#pragma once

#include "support/ChildProcess.h"
#include "support/TemporaryDirectory.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace pylune::testing {

// The flush-recording FUSE file system (tests/flushfs) mounted over a fresh folder for the
// length of a test: every fsync of a file and of a folder under `path()` is recorded, in order,
// as "fsync /a/b" or "fsyncdir /a" (paths as the mount shows them, its root "/"), and every
// rename as "rename /from /to"; a flush of one of `failing` answers EIO.
class FlushRecordingMount {
public:
    explicit FlushRecordingMount(const std::vector<std::string>& failing = {});
    ~FlushRecordingMount();
    FlushRecordingMount(const FlushRecordingMount&) = delete;
    FlushRecordingMount& operator=(const FlushRecordingMount&) = delete;

    // Why nothing could be mounted here (for GTEST_SKIP); empty once mounted.
    const std::string& unavailable() const { return unavailable_; }
    const std::filesystem::path& path() const { return mount_; }
    std::filesystem::path operator/(std::string_view relative) const { return mount_ / relative; }

    // What the file system recorded so far, one line each.
    std::vector<std::string> records() const;
    // How many of them are exactly `record`.
    long count(const std::string& record) const;

private:
    TemporaryDirectory folder_;
    std::filesystem::path backing_;
    std::filesystem::path mount_;
    std::filesystem::path log_;
    std::unique_ptr<ChildProcess> daemon_;
    std::string unavailable_;
};

} // namespace pylune::testing
