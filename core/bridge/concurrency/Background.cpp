#include "bridge/concurrency/Background.h"

#include <QThreadPool>
#include <stdexcept>

namespace pylune::detail {

void startOnPool(std::function<void()> job) {
    QThreadPool::globalInstance()->start(std::move(job));
}

void resumeOnMainThread(std::function<void()> resume) {
    try {
        MainThread::post(std::move(resume));
    } catch (const std::logic_error&) {
        // MainThread::post refuses only once the application object is gone.
    }
}

} // namespace pylune::detail
