#include "bridge/concurrency/MainThread.h"
#include "model/AppModel.h"
#include "model/PanelFolders.h"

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

void AppModel::importPanel() {
    if (!isConnected() || isDemo_ || dialogs_ == nullptr) return;
    FilePanelRequest panel;
    panel.title = "Send to " + (device_ ? device_->name() : std::string("Phone"));
    panel.prompt = "Send";
    panel.chooseFiles = true;
    panel.chooseFolders = true;
    panel.multiple = true;
    panel.folder = panelFolder(FilePanel::send);
    dialogs_->openPanel(panel, [self = QPointer<AppModel>(this), target = *actionTarget()](auto urls) {
        // The folder the items were chosen in, for the next time.
        if (!urls.empty()) {
            const std::filesystem::path item =
                urls.front().has_filename() ? urls.front() : urls.front().parent_path();
            rememberPanelFolder(FilePanel::send, item.parent_path());
        }
        MainThread::post([self, target, urls = std::move(urls)]() mutable {
            if (self) self->enqueueUpload(std::move(urls), target);
        });
    });
}

void AppModel::downloadPanel() {
    if (!isConnected() || isDemo_ || dialogs_ == nullptr) return;
    std::vector<RemoteFile> entries = selectedFiles();
    if (entries.empty()) return;
    FilePanelRequest panel;
    panel.title = "Save to your computer";
    panel.prompt = "Save Here";
    panel.chooseFiles = false;
    panel.chooseFolders = true;
    panel.multiple = false;
    panel.canCreateFolders = true;
    panel.folder = panelFolder(FilePanel::save);
    dialogs_->openPanel(panel, [self = QPointer<AppModel>(this), entries = std::move(entries),
                                target = *actionTarget()](auto urls) {
        if (urls.empty()) return;
        rememberPanelFolder(FilePanel::save, urls.front());
        MainThread::post([self, entries, target, folder = urls.front()] {
            if (self) self->enqueueDownload(entries, folder, target);
        });
    });
}

bool AppModel::enqueueUpload(std::vector<std::filesystem::path> urls) {
    return enqueueUploadTo(std::move(urls), path_);
}

bool AppModel::enqueueUploadTo(std::vector<std::filesystem::path> urls, const std::string& destination) {
    if (!device_) return false;
    const DeviceStorage* storage = currentStorage();
    if (storage == nullptr || isDemo_ || !storage->writable() || urls.empty()) return false;
    if (busy_ && !activeJobID_) return false;
    TransferJob job;
    job.upload = true;
    job.localURLs = std::move(urls);
    job.destination = destination;
    return enqueue(std::move(job));
}

bool AppModel::enqueueUpload(std::vector<std::filesystem::path> urls, const ActionTarget& target) {
    if (!requireTarget(target)) return false;
    // The folder on show when the panel opened: the user may have opened another one since.
    return enqueueUploadTo(std::move(urls), target.folder);
}

bool AppModel::enqueueDownload(std::vector<RemoteFile> entries, const std::filesystem::path& folder) {
    return enqueueDownloadTo(std::move(entries), folder, false);
}

bool AppModel::enqueueDownloadTo(std::vector<RemoteFile> entries, const std::filesystem::path& folder,
                                 bool opensPreview) {
    if (!device_ || !storageID_ || isDemo_ || entries.empty()) return false;
    if (busy_ && !activeJobID_) return false;
    TransferJob job;
    job.upload = false;
    job.remoteFiles = std::move(entries);
    job.destination = folder.string();
    job.opensPreview = opensPreview;
    return enqueue(std::move(job));
}

bool AppModel::enqueueDownload(std::vector<RemoteFile> entries, const std::filesystem::path& folder,
                               const ActionTarget& target) {
    if (!requireTarget(target)) return false;
    return enqueueDownload(std::move(entries), folder);
}

bool AppModel::enqueue(TransferJob job) {
    job.storage = *storageID_;
    job.identity = device_->identity();
    jobs_.insert(jobs_.begin(), std::move(job));
    emit jobsChanged();
    pumpQueue();
    return true;
}

void AppModel::pumpQueue() {
    if (busy_) return;
    const auto waiting = std::find_if(jobs_.rbegin(), jobs_.rend(), [](const TransferJob& job) {
        return job.state == TransferJob::State::queued;
    });
    if (waiting == jobs_.rend()) return;
    TransferJob job = *waiting;
    setBusy(true);
    setActiveJobID(job.id);
    startOperation([this, job = std::move(job)]() -> QCoro::Task<void> {
        co_await execute(job);
        setActiveJobID(std::nullopt);
        setBusy(false);
        if (isConnected()) co_await refresh();
        pumpQueue();
    });
}

void AppModel::cancelTransfer(std::function<void()> whenEnded) {
    const std::optional<CancellableTask> running = operationTask_;
    if (running) running->cancel();
    service_->transport().stop();
    clearConnection();
    setConnectionIssue(MTPError(code::Cancelled, "Transfer stopped."));
    stopWaitingJobs();
    if (!whenEnded) return;
    if (running)
        running->whenFinished(std::move(whenEnded));
    else
        whenEnded();
}

void AppModel::stopWaitingJobs() {
    bool changed = false;
    for (auto& job : jobs_) {
        if (job.state != TransferJob::State::queued) continue;
        job.state = TransferJob::State::cancelled;
        changed = true;
    }
    if (changed) emit jobsChanged();
}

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
