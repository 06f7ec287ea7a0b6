#include "model/AppModel.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <memory>

namespace pylune {
namespace {

// How long "Stop and Quit" waits for a stopped transfer to wind down (a publish rolls its
// moves back) before the program goes anyway.
constexpr std::chrono::milliseconds quitGrace{1'500};

} // namespace

void AppModel::prepareToQuit(std::function<void(bool)> decide) {
    // The transport is left alone here: the program may still go on (the quit that asked may
    // yet be refused), and a phone whose engine host is gone then reads as disconnected.
    // Whoever quits stops it once the end is certain; only "Stop and Quit" stops it now.
    if (!hasUnfinishedTransfer()) {
        decide(true);
        return;
    }
    if (dialogs_ == nullptr) {
        stopForQuit(std::move(decide));
        return;
    }
    AlertRequest alert;
    alert.message = "Stop the transfer and quit?";
    alert.informative = "An interrupted upload may leave a partial file on your phone. Incomplete downloads "
                        "remain in their temporary folder.";
    alert.buttons = {"Keep Transferring", "Stop and Quit"};
    dialogs_->showAlert(alert,
                        [self = QPointer<AppModel>(this), decide = std::move(decide)](int answer) mutable {
                            AppModel* model = self.data();
                            if (model == nullptr)
                                decide(true);
                            else if (answer != 1)
                                decide(false);
                            else
                                model->stopForQuit(std::move(decide));
                        });
}

bool AppModel::hasUnfinishedTransfer() const {
    // Between two jobs the queue refreshes the folder with no job active, the next one waiting.
    return activeJobID_.has_value() || std::any_of(jobs_.begin(), jobs_.end(), [](const TransferJob& job) {
               return job.state == TransferJob::State::queued;
           });
}

// Cancelling the run lets a publish undo its moves before the program ends; a run that does
// not wind down in time does not hold the quit up. Jobs still waiting are stopped, so that
// none starts while the run winds down.
void AppModel::stopForQuit(std::function<void(bool)> decide) {
    auto pending = std::make_shared<std::function<void(bool)>>(std::move(decide));
    auto answerOnce = [pending] {
        if (auto answer = std::exchange(*pending, {})) answer(true);
    };
    const std::optional<CancellableTask> running = operationTask_;
    if (running) running->cancel();
    service_->transport().stop();
    stopWaitingJobs();
    QTimer::singleShot(quitGrace, this, answerOnce);
    if (running)
        running->whenFinished(answerOnce);
    else
        answerOnce();
}

} // namespace pylune
