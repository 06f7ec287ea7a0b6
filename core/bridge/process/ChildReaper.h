#pragma once

#include "system/FileDescriptor.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace pylune {

// Collects children that their owner let go of, on one background thread, so that no child
// is ever left a zombie and no wait blocks the main thread. A child with a kill deadline gets
// SIGKILL when it still runs then. At program exit whatever still runs is killed and collected.
class ChildReaper {
public:
    static ChildReaper& shared();

    ChildReaper() = default;
    ~ChildReaper();
    ChildReaper(const ChildReaper&) = delete;
    ChildReaper& operator=(const ChildReaper&) = delete;

    // Takes the pidfd of an uncollected child. `collected` runs on the reaper's thread once the
    // child has been collected (also when it is killed at program exit).
    void adopt(FileDescriptor child, std::optional<std::chrono::milliseconds> killAfter,
               std::function<void()> collected = {});
    // Waits up to `limit` for every adopted child to end and be collected; true when they have.
    bool waitUntilIdle(std::chrono::milliseconds limit);

private:
    struct Child {
        FileDescriptor pidfd;
        std::optional<std::chrono::steady_clock::time_point> killAt;
        std::function<void()> collected;
    };

    void run();
    void wake() const;

    std::mutex lock_;
    std::condition_variable idle_;
    std::vector<Child> children_;
    bool stopping_ = false;
    FileDescriptor wakeUp_; // eventfd
    std::thread thread_;
};

} // namespace pylune
