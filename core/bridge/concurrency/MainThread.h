#pragma once

#include <functional>

namespace pylune {

// The application's event loop, as a queue of work for the main thread.
struct MainThread {
    MainThread() = delete;

    // Queues `work` to run on the main thread's event loop, after everything queued before it.
    // Callable from any thread; without an application object the work is dropped.
    static void post(std::function<void()> work);
};

} // namespace pylune
