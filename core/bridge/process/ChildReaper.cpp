/*
 * Runs one thread, started on the first adoption, which polls an eventfd and the pidfd of every
 * adopted child. adopt() appends a child under the lock and writes to the eventfd, so the thread
 * rebuilds its watch list. The thread reaps children whose pidfd has become readable, sends
 * SIGKILL to those past their deadline, and wakes waitUntilIdle() callers when none are left. It
 * runs the collected callbacks outside the lock. Destroying the shared reaper stops the thread,
 * which then kills and reaps whatever children remain.
 */
#include "bridge/process/ChildReaper.h"

#include "bridge/process/Pidfd.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace pylune {
namespace {

// Rounds up, so a deadline 0.4 ms away gives 1 instead of a busy 0. Past deadlines give 0, and far
// ones are capped at 60 s, which fits poll's int timeout.
int millisecondsUntil(std::chrono::steady_clock::time_point when) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60'000));
}

} // namespace

// A function-local static: created on first use and destroyed at program exit, which stops the
// thread.
ChildReaper& ChildReaper::shared() {
    static ChildReaper reaper;
    return reaper;
}

ChildReaper::~ChildReaper() {
    {
        const std::lock_guard guard(lock_);
        stopping_ = true;
    }
    if (thread_.joinable()) {
        wake();
        thread_.join();
    }
}

void ChildReaper::adopt(FileDescriptor child, std::optional<std::chrono::milliseconds> killAfter,
                        std::function<void()> collected) {
    const std::lock_guard guard(lock_);
    // The thread and its eventfd are created on the first adoption. If eventfd fails, the child is
    // not queued and the error is thrown.
    if (!thread_.joinable()) {
        wakeUp_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!wakeUp_) throw std::system_error(errno, std::generic_category(), "eventfd");
        thread_ = std::thread([this] { run(); });
    }
    std::optional<std::chrono::steady_clock::time_point> killAt;
    // A child with no deadline is only waited for, never killed.
    if (killAfter) killAt = std::chrono::steady_clock::now() + *killAfter;
    children_.push_back({std::move(child), killAt, std::move(collected)});
    wake();
}

// Returns true at once when no children are held, and false when some remain after `limit`.
bool ChildReaper::waitUntilIdle(std::chrono::milliseconds limit) {
    std::unique_lock guard(lock_);
    return idle_.wait_for(guard, limit, [this] { return children_.empty(); });
}

// Adds 1 to the eventfd counter. The outcome of the write is ignored, because a wake only needs
// the counter to be non-zero.
void ChildReaper::wake() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeUp_.get(), &one, sizeof one);
}

void ChildReaper::run() {
    std::unique_lock guard(lock_);
    while (!stopping_) {
        // Only this thread removes children, so the descriptors polled stay open meanwhile.
        std::vector<pollfd> watches{{wakeUp_.get(), POLLIN, 0}};
        // A timeout of -1 waits with no limit. With deadlines the wait lasts until the nearest
        // one, capped at 60 s; for example, kills due in 300 ms and in 2 s give 300.
        int timeout = -1;
        for (const auto& child : children_) {
            watches.push_back({child.pidfd.get(), POLLIN, 0});
            if (child.killAt)
                timeout = std::min(timeout < 0 ? 60'000 : timeout, millisecondsUntil(*child.killAt));
        }
        guard.unlock();
        ::poll(watches.data(), watches.size(), timeout);
        // Reading drains the counter, so the eventfd stays unreadable until the next wake.
        if (watches[0].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto read = ::read(wakeUp_.get(), &count, sizeof count);
        }
        guard.lock();

        const auto now = std::chrono::steady_clock::now();
        std::vector<Child> kept;
        std::vector<std::function<void()>> toldOf;
        for (std::size_t i = 0; i < children_.size(); ++i) {
            auto& child = children_[i];
            // Children adopted while the lock was released have no watch entry yet (i + 1 reaches
            // past the watches), so they are kept and watched in the next round.
            const bool ended = i + 1 < watches.size() && (watches[i + 1].revents & POLLIN) != 0;
            if (ended) {
                collectChild(child.pidfd.get());
                if (child.collected) toldOf.push_back(std::move(child.collected));
                continue;
            }
            // killAt is cleared after SIGKILL, so the signal is sent once and the child is then
            // only waited for.
            if (child.killAt && *child.killAt <= now) {
                ::pidfd_send_signal(child.pidfd.get(), SIGKILL, nullptr, 0);
                child.killAt.reset();
            }
            kept.push_back(std::move(child));
        }
        children_ = std::move(kept);
        // Wakes every waitUntilIdle() caller, including after rounds in which nothing changed.
        if (children_.empty()) idle_.notify_all();
        if (toldOf.empty()) continue;
        // Outside the lock: what is told may adopt the next child.
        guard.unlock();
        for (auto& tell : toldOf)
            tell();
        guard.lock();
    }
    // On shutdown each remaining child is killed and reaped in turn, and its callback runs while
    // the lock is still held.
    for (auto& child : children_) {
        ::pidfd_send_signal(child.pidfd.get(), SIGKILL, nullptr, 0);
        collectChild(child.pidfd.get());
        if (child.collected) child.collected();
    }
    children_.clear();
    idle_.notify_all();
}

} // namespace pylune
