/*
 * Watches logind on the system bus for sleep and wake, holding a delay inhibitor lock while awake,
 * so the willSleep handler gets time to finish before the system sleeps. The lock is released when
 * the handler calls back, and taken again on wake. Without a system bus it does nothing.
 */
#include "ui/SleepWatcher.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace pylune {
namespace {

constexpr auto service = "org.freedesktop.login1";
constexpr auto path = "/org/freedesktop/login1";
constexpr auto manager = "org.freedesktop.login1.Manager";

} // namespace

SleepWatcher::SleepWatcher(QObject* parent)
    : QObject(parent) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return;
    bus.connect(service, path, manager, "PrepareForSleep", this, SLOT(prepareForSleep(bool)));
    takeDelayLock();
}

void SleepWatcher::takeDelayLock() {
    QDBusConnection bus = QDBusConnection::systemBus();
    // At most one lock: no call is made while a valid descriptor is held.
    if (!bus.isConnected() || delay_->isValid()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, manager, "Inhibit");
    call << QStringLiteral("sleep") << QStringLiteral("Pylune")
         << QStringLiteral("Closing the connection to the phone") << QStringLiteral("delay");
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [lock = delay_](QDBusPendingCallWatcher* done) {
                const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *done;
                if (!reply.isError()) *lock = reply.value();
                done->deleteLater();
            });
}

void SleepWatcher::prepareForSleep(bool sleeping) {
    // false means the system has just woken.
    if (!sleeping) {
        takeDelayLock();
        if (didWake) didWake();
        return;
    }
    // The lock goes once the handler is done: that is what lets the system sleep.
    auto release = [lock = std::weak_ptr(delay_)] {
        if (const auto held = lock.lock()) *held = QDBusUnixFileDescriptor();
    };
    if (willSleep)
        willSleep(release);
    else
        release();
}

} // namespace pylune
