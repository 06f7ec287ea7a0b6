/*
 * Small model actions for buttons and handlers, each starting model coroutines through
 * CancellableTask or rewriting the job list.
 */
#include "ui/ModelActions.h"

#include "bridge/concurrency/CancellableTask.h"
#include "ui/transfers/TransferHistory.h"

namespace pylune {

void refreshOrConnect(AppModel& model) {
    // The model is captured by reference, so it must outlive the task.
    CancellableTask::start([&model]() -> QCoro::Task<void> {
        if (model.isConnected())
            co_await model.refresh();
        else
            co_await model.connect();
    });
}

void connectInTask(AppModel& model) {
    CancellableTask::start([&model]() -> QCoro::Task<void> { co_await model.connect(); });
}

void clearFinishedJobs(AppModel& model) {
    model.setJobs(TransferHistory::unfinished(model.jobs()));
}

} // namespace pylune
