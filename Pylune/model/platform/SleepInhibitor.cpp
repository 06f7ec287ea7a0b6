/*
 * Asks logind over the system bus for an inhibitor lock without waiting, and keeps the returned
 * descriptor in a Lock that the inhibitor and the reply handler share. The destructor marks the
 * Lock released and drops any descriptor, so a reply arriving afterwards is not stored.
 */
#include "model/platform/SleepInhibitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

namespace pylune {

// Shared with the pending reply, which may arrive after the inhibitor is gone.
struct SleepInhibitor::Lock {
    bool released = false;
    QDBusUnixFileDescriptor descriptor; // closes its own duplicate when dropped
};

SleepInhibitor::SleepInhibitor(const std::string& reason, const std::string& what, const std::string& mode)
    : lock_(std::make_shared<Lock>()) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                                       "org.freedesktop.login1.Manager", "Inhibit");
    call << QString::fromStdString(what) << QStringLiteral("Pylune") << QString::fromStdString(reason)
         << QString::fromStdString(mode);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                     [lock = lock_](QDBusPendingCallWatcher* done) {
                         const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *done;
                         // An error reply, or one arriving after release, leaves the Lock without
                         // a descriptor, so isHeld stays false.
                         if (!reply.isError() && !lock->released) lock->descriptor = reply.value();
                         done->deleteLater();
                     });
}

SleepInhibitor::~SleepInhibitor() {
    lock_->released = true;
    // Dropping the descriptor closes it, which ends the lock; the shared Lock itself may outlive
    // this object through the pending reply's handler.
    lock_->descriptor = QDBusUnixFileDescriptor();
}

bool SleepInhibitor::isHeld() const {
    return lock_->descriptor.isValid();
}

} // namespace pylune
