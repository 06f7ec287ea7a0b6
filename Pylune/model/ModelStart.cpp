/*
 * Starts the model and reacts to USB changes. The monitor is made once, and its change callback
 * holds the model weakly. Each change cancels the pending reaction in hotplugTask_ and schedules a
 * new one, which after the debounce either refreshes or connects.
 */
#include "bridge/concurrency/Sleep.h"
#include "bridge/concurrency/TaskContext.h"
#include "model/AppModel.h"
#include "task/Cancellation.h"

#include <QPointer>

namespace pylune {

void AppModel::start() {
    // A second start reuses the monitor that is already made, but it still begins a new connect
    // operation.
    if (!monitor_) {
        monitor_ = services_.makeMonitor();
        monitor_->onChange = [self = QPointer<AppModel>(this)] {
            if (self) self->onUSBChange();
        };
        emit monitorChanged();
    }
    startOperation([this]() -> QCoro::Task<void> { co_await connect(); });
}

// Each batch restarts the wait, so only the last batch of a burst acts.
void AppModel::onUSBChange() {
    CancellableTask::start([self = QPointer<AppModel>(this)]() -> QCoro::Task<void> {
        AppModel* model = self.data();
        if (model == nullptr) co_return;
        // Cancelling the previous wait is what makes the debounce: its sleep throws
        // CancellationError, and that reaction returns quietly.
        if (model->hotplugTask_) model->hotplugTask_->cancel();
        model->setHotplugTask(CancellableTask::start(
            [self, debounce = model->services_.hotplugDebounce]() -> QCoro::Task<void> {
                try {
                    co_await sleepFor(debounce);
                } catch (const CancellationError&) {
                    co_return;
                }
                // The model is held weakly: a reaction that outlives it does nothing.
                AppModel* woken = self.data();
                // The reaction is also skipped while busy_ is set or in demo mode, so a hotplug
                // never starts a connect or refresh on top of them.
                if (TaskContext::current().isCancelled() || woken == nullptr || woken->busy_ ||
                    woken->isDemo_)
                    co_return;
                if (woken->isConnected())
                    co_await woken->refresh();
                else
                    co_await woken->connect();
            }));
        co_return;
    });
}

} // namespace pylune
