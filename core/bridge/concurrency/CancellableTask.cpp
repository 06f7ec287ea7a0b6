/*
 * Implements the members of the task handle that are not inline, and each of them accepts an empty
 * handle with no state. An empty handle counts as finished and is never cancelled, cancel() does
 * nothing on it, and its token is a default one. whenFinished() and finished() rely on the
 * onFinish list, which drive() empties and runs once the body returns.
 */
#include "bridge/concurrency/CancellableTask.h"

#include "bridge/concurrency/Completion.h"

namespace pylune {

void CancellableTask::cancel() const {
    if (state_) state_->source.cancel();
}

bool CancellableTask::isCancelled() const {
    return state_ && state_->source.isCancelled();
}

bool CancellableTask::isFinished() const {
    return !state_ || state_->finished;
}

CancellationToken CancellableTask::token() const {
    return state_ ? state_->source.token() : CancellationToken();
}

void CancellableTask::whenFinished(std::function<void()> work) const {
    if (isFinished()) {
        work();
        return;
    }
    state_->onFinish.push_back(std::move(work));
}

QCoro::Task<void> CancellableTask::finished() const {
    // The coroutine keeps its own handle: the one it was called on may be gone by then.
    return waitForEnd(*this);
}

// The handle is taken by value, so the shared state outlives the handle that finished() was called
// on.
QCoro::Task<void> CancellableTask::waitForEnd(CancellableTask task) {
    if (task.isFinished()) co_return;
    auto ended = Completion<void>::make();
    task.whenFinished([ended] { ended->succeed(); });
    co_await *ended;
}

} // namespace pylune
