#pragma once

#include <QCoro/QCoroTask>
#include <chrono>

namespace pylune {

// Suspends the current task for `duration` on the monotonic clock. Throws CancellationError
// when the task is cancelled before or during the sleep; a cancellation cuts the sleep short.
QCoro::Task<void> sleepFor(std::chrono::milliseconds duration);

} // namespace pylune
