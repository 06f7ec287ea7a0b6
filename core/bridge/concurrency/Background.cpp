#include "bridge/concurrency/Background.h"

#include <QThreadPool>

namespace pylune::detail {

void startOnPool(std::function<void()> job) {
    QThreadPool::globalInstance()->start(std::move(job));
}

} // namespace pylune::detail
