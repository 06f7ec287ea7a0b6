#include "bridge/concurrency/CancellableTask.h"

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

} // namespace pylune
