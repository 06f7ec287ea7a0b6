#pragma once

#include <mutex>

namespace pylune::rig {

// One round of waiting on the cable sockets (at most until `deadline`), run by the one
// thread that holds the reading role; dispatches what arrived. Called and returns locked.
void readCable(libusb_context* context, std::unique_lock<std::mutex>& lock, Clock::time_point deadline);
// Runs the callbacks of finished transfers, unlocking around each. True when any ran.
bool runFinished(libusb_context* context, std::unique_lock<std::mutex>& lock);

template <typename Done>
bool waitFor(libusb_context* context, Done done, Clock::time_point deadline, bool runCallbacks) {
    std::unique_lock lock(context->mutex);
    for (;;) {
        if (runCallbacks && runFinished(context, lock)) context->changed.notify_all();
        if (done()) return true;
        if (Clock::now() >= deadline) return false;
        if (!context->reading)
            readCable(context, lock, deadline);
        else
            context->changed.wait_until(lock, deadline);
    }
}

} // namespace pylune::rig
