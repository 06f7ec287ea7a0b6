#include "ui/platform/SleepWatcher.h"

#include <QDBusConnection>

namespace pylune {

SleepWatcher::SleepWatcher(QObject* parent)
    : QObject(parent) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return;
    bus.connect("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                "PrepareForSleep", this, SLOT(prepareForSleep(bool)));
    takeDelayLock();
}

void SleepWatcher::takeDelayLock() {
    if (!QDBusConnection::systemBus().isConnected() || *delay_) return;
    delay_->emplace("Closing the connection to the phone", "sleep", "delay");
}

void SleepWatcher::prepareForSleep(bool sleeping) {
    if (!sleeping) {
        takeDelayLock();
        if (didWake) didWake();
        return;
    }
    // The lock goes once the handler is done: that is what lets the system sleep. A lock still
    // on its way then is dropped when it arrives.
    auto release = [lock = std::weak_ptr(delay_)] {
        if (const auto held = lock.lock()) held->reset();
    };
    if (willSleep)
        willSleep(release);
    else
        release();
}

} // namespace pylune
