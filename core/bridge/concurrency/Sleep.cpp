/*
 * Suspends on a Completion that a single-shot precise timer completes, or that a cancellation
 * handler on the main thread fails with CancellationError; whichever comes first decides, because
 * later completions are ignored.
 */
#include "bridge/concurrency/Sleep.h"

#include "bridge/concurrency/CancellationHandler.h"
#include "bridge/concurrency/Completion.h"

#include <QTimer>

namespace pylune {

QCoro::Task<void> sleepFor(std::chrono::milliseconds duration) {
    const CancellationToken token = TaskContext::current();
    token.throwIfCancelled();
    auto woken = Completion<void>::make();
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [woken] { woken->succeed(); });
    timer.start(duration);
    // The registration is held until the coroutine ends, so the handler is withdrawn once the
    // sleep is over.
    const auto registration = onCancelOnMainThread(
        token, nullptr, [woken] { woken->fail(std::make_exception_ptr(CancellationError())); });
    co_await *woken;
}

} // namespace pylune
