#include "bridge/concurrency/CancellationHandler.h"

#include "bridge/concurrency/MainThread.h"

#include <QObject>
#include <QPointer>

namespace pylune {

CancellationRegistration onCancelOnMainThread(const CancellationToken& token, QObject* context,
                                              std::function<void()> work) {
    // The handler may run on any thread: it only copies the guard (an atomic count) and posts.
    const QPointer<QObject> guard(context);
    const bool needsContext = context != nullptr;
    return token.onCancel([guard, needsContext, work = std::move(work)] {
        MainThread::post([guard, needsContext, work] {
            if (needsContext && guard.isNull()) return;
            work();
        });
    });
}

} // namespace pylune
