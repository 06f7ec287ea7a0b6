#pragma once

#include "support/Patience.h"

#include <chrono>
#include <functional>

namespace pylune::testing {

using namespace std::chrono_literals;

// Runs the main thread's event loop until `done` holds or `limit` has passed; whether it holds.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = patience);
// Runs what is queued on the event loop (and what that queues in turn) until nothing is left.
void drainEvents();

} // namespace pylune::testing
