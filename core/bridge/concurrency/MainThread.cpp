#include "bridge/concurrency/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <stdexcept>

namespace pylune {

void MainThread::post(std::function<void()> work) {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr)
        throw std::logic_error("Work for the main thread needs the application object.");
    QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
}

} // namespace pylune
