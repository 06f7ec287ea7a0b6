#include "bridge/concurrency/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace pylune {

void MainThread::post(std::function<void()> work) {
    // Once the application object is gone no event loop will run the work again: it is
    // dropped, so that background work still finishing while the program quits cannot fail.
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) return;
    QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
}

} // namespace pylune
