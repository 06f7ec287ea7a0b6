/*
 * Drives the Qt event loop for tests: runUntil polls a condition from a 2 ms timer inside a nested
 * QEventLoop, and drainEvents flushes posted events and deferred deletions.
 */
#include "harness/EventLoop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace pylune::testing {

bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    QEventLoop loop;
    QTimer check;
    check.setInterval(2ms);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done() || std::chrono::steady_clock::now() >= end) loop.quit();
    });
    check.start();
    // The loop is entered only when the condition does not already hold. The result is evaluated
    // again after exit, so a timeout returns false unless done has turned true meanwhile.
    if (!done()) loop.exec();
    return done();
}

void drainEvents() {
    // Events that handlers post during one round are run in the next, up to twenty rounds.
    for (int round = 0; round < 20; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace pylune::testing
