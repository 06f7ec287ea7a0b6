/*
 * Puts transfer jobs on the model's list and runs them one at a time. The enqueue functions check
 * the connection and the storage, then enqueue stamps the job with the current storage and device
 * identity. pumpQueue starts the oldest waiting job as the operation, and when it ends it
 * refreshes and pumps again. New jobs go in at the front of jobs_, so the oldest is found by
 * searching from the back.
 */
#include "model/AppModel.h"

#include <algorithm>

namespace pylune {

bool AppModel::enqueueUpload(std::vector<std::filesystem::path> urls) {
    // Uses path_, the folder on show right now.
    return enqueueUploadTo(std::move(urls), path_);
}

bool AppModel::enqueueUploadTo(std::vector<std::filesystem::path> urls, const std::string& destination) {
    if (!device_) return false;
    const DeviceStorage* storage = currentStorage();
    if (storage == nullptr || isDemo_ || !storage->writable() || urls.empty()) return false;
    // busy_ set with no active job means some other operation is running, so the request is
    // refused. During a transfer, new jobs may still be queued.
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
    // Expects device_ and storageID_ to be set.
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
    // The job is copied before it runs, so jobs_ may change while it executes; the runner writes
    // back to the list through updateJob by id.
    TransferJob job = *waiting;
    setBusy(true);
    setActiveJobID(job.id);
    startOperation([this, job = std::move(job)]() -> QCoro::Task<void> {
        co_await execute(job);
        // The active ID and busy_ are cleared before the refresh, so between jobs nothing is
        // active while the next job still waits as queued.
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
    // Unlike stopForQuit, this also drops the connection and records a Cancelled issue.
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

} // namespace pylune
