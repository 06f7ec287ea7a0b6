/*
 * Runs one transfer job from start to end. execute holds an idle-sleep lock, checks the device
 * identity and hands over to runUpload or runDownload. Those walk the items, reject name
 * collisions and low space, and move the bytes, with progress reported through progressHandler. An
 * upload is then verified by size on the phone, and a download is published from staging. Any
 * exception goes to failJob, which marks the job stopped or failed and cancels every job still
 * waiting.
 */
#include "bridge/concurrency/Background.h"
#include "bridge/concurrency/TaskContext.h"
#include "model/AppModel.h"
#include "model/ErrorText.h"
#include "model/Sentences.h"
#include "model/TransferablePath.h"
#include "system/DirectoryListing.h"
#include "system/SystemError.h"
#include "transfer/DownloadStaging.h"
#include "transfer/TransferSafety.h"

#include <QPointer>
#include <cerrno>
#include <map>
#include <sys/stat.h>

namespace pylune {
namespace {

constexpr const char* activityReason = "Transferring files over USB";
constexpr const char* uploadSentence = "A partial copy may remain on your phone.";
constexpr const char* stoppedAfterFailure =
    "Stopped after an earlier transfer failed. Select the files again to retry.";

// Turns the paths into strings for the transfer request, one for each source, in the same order.
std::vector<std::string> pathsOf(const std::vector<std::filesystem::path>& urls) {
    std::vector<std::string> texts;
    texts.reserve(urls.size());
    for (const auto& url : urls)
        texts.push_back(url.string());
    return texts;
}

// Every folder of the manifest inside the staging folder, parents first, with default
// permissions (the engine host makes what is still missing with 0700).
void createManifestFolders(const std::filesystem::path& staging, const Manifest& manifest) {
    // Only folder entries are walked. Each path segment is created in turn, so a/b/c makes a, a/b
    // and a/b/c, and a segment that already exists (EEXIST) is accepted.
    for (const auto& entry : manifest) {
        if (!entry.isFolder) continue;
        std::filesystem::path folder = staging;
        std::size_t start = 0;
        // The <= lets the segment after the last slash be handled; after that, start passes the
        // size and the loop ends.
        while (start <= entry.relativePath.size()) {
            const std::size_t slash = entry.relativePath.find('/', start);
            const std::size_t end = slash == std::string::npos ? entry.relativePath.size() : slash;
            folder /= entry.relativePath.substr(start, end - start);
            if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
                throw systemError(errno, "create", folder);
            start = end + 1;
        }
    }
}

} // namespace

QCoro::Task<void> AppModel::execute(TransferJob job) {
    // The lock lasts for the whole run and is released explicitly at the end, after the preview
    // flag is cleared.
    std::unique_ptr<ActivityAssertion> activity = services_.beginActivity(activityReason);
    try {
        // A Stop that came before the run began ends it as stopped, not as a failure.
        checkCancellation();
        // A job queued for one phone is not run on another phone that has connected since; it
        // fails as DeviceChanged.
        if (!device_ || device_->identity() != job.identity)
            throw MTPError(code::DeviceChanged, "This job belongs to a different connection.");
        updateJob(job.id, [](TransferJob& entry) { entry.state = TransferJob::State::preparing; });
        co_await service_->verifyIdentity(job.identity);
        if (job.upload)
            co_await runUpload(job);
        else
            co_await runDownload(job);
    } catch (...) {
        failJob(job, std::current_exception());
    }
    // Cleared whether the job succeeded or failed, so a preview request never carries over to the
    // next job.
    setPreviewAfterDownload(false);
    activity.reset();
}

void AppModel::failJob(const TransferJob& job, std::exception_ptr error) {
    const bool stopped = isCancellation(error);
    std::string message = describe(error).title;
    // Only an upload whose bytes began to move can have left anything on the phone: one that
    // failed its checks (the name, the local items, the space) sent nothing.
    const auto current = std::find_if(jobs_.begin(), jobs_.end(),
                                      [&](const TransferJob& candidate) { return candidate.id == job.id; });
    // The state is read before updateJob overwrites it: transferring or verifying means that bytes
    // have moved.
    const bool sentBytes = current != jobs_.end() && (current->state == TransferJob::State::transferring ||
                                                      current->state == TransferJob::State::verifying);
    // For example, a title "Upload failed" becomes "Upload failed. A partial copy may remain on
    // your phone."
    if (job.upload && sentBytes) message = sentences(message, uploadSentence);
    updateJob(job.id, [&](TransferJob& entry) {
        entry.state = stopped ? TransferJob::State::cancelled : TransferJob::State::failed;
        entry.message = message;
    });
    handle(error);
    // After any failure or stop, every job still queued is cancelled and given a message, so the
    // queue does not go on past it.
    bool changed = false;
    for (auto& waiting : jobs_) {
        if (waiting.state != TransferJob::State::queued) continue;
        waiting.state = TransferJob::State::cancelled;
        waiting.message = stoppedAfterFailure;
        changed = true;
    }
    if (changed) emit jobsChanged();
}

EventHandler AppModel::progressHandler(const UUID& job) {
    return [self = QPointer<AppModel>(this), job](const BridgeEvent& event) {
        // Only Progress events that carry data count; a payload that fails to decode is dropped
        // rather than treated as an error.
        if (event.phase != phase::Progress || !event.result.data) return;
        TransferProgress progress;
        try {
            progress = event.result.data->decode<TransferProgress>();
        } catch (...) {
            return;
        }
        // The handler may outlive the model, so the weak pointer is checked before any update.
        if (!self) return;
        self->updateJob(job, [&](TransferJob& entry) { entry.progress = std::move(progress); });
    };
}

QCoro::Task<void> AppModel::runUpload(const TransferJob& job) {
    // Every source is checked before the manifest walk, which runs off the main thread.
    for (const auto& url : job.localURLs)
        requireTransferablePath(url);
    // Named, not a temporary: GCC 12 destroys a lambda temporary in a co_await twice.
    auto walk = [urls = job.localURLs](const CancellationToken&) {
        return TransferSafety::localManifest(urls);
    };
    const Manifest manifest = co_await runInBackground(std::move(walk));
    const auto existing = co_await service_->list(job.storage, job.destination, false, false);
    std::vector<std::string> names;
    for (const auto& url : job.localURLs)
        names.push_back(lastComponent(url));
    // Only the top-level names are compared with the listing of the destination.
    TransferSafety::rejectListedCollisions(names, existing);
    const auto storages = co_await service_->storages();
    const std::int64_t total = TransferSafety::totalBytes(manifest);
    const auto storage = std::find_if(storages.begin(), storages.end(), [&](const DeviceStorage& candidate) {
        return candidate.Sid == job.storage;
    });
    // A storage that is no longer listed is treated the same as one without room.
    if (storage == storages.end() || storage->Info.FreeSpaceInBytes < static_cast<std::uint64_t>(total))
        throw MTPError(code::StorageFull, "The phone doesn’t have room for these files.");
    // This is the last point where a Stop ends the job as cancelled before any byte is sent.
    checkCancellation();
    updateJob(job.id, [](TransferJob& entry) { entry.state = TransferJob::State::transferring; });
    co_await service_->transfer(true, job.storage, pathsOf(job.localURLs), job.destination,
                                progressHandler(job.id));
    updateJob(job.id, [](TransferJob& entry) { entry.state = TransferJob::State::verifying; });
    // Verification lists the destination again, after the transfer has finished.
    co_await verifyUpload(job, manifest);
    updateJob(job.id, [](TransferJob& entry) {
        entry.state = TransferJob::State::completed;
        entry.message = "Saved to your phone · sizes verified";
    });
}

QCoro::Task<void> AppModel::verifyUpload(const TransferJob& job, const Manifest& manifest) {
    if (manifest.empty()) co_return;
    const auto listing = co_await service_->list(job.storage, job.destination, false, false);
    std::vector<RemoteFile> gathered;
    for (const auto& entry : manifest) {
        // Nested entries are skipped here: each top-level folder is listed recursively once, and
        // that listing covers them.
        if (entry.relativePath.find('/') != std::string::npos) continue;
        const auto item = std::find_if(listing.begin(), listing.end(), [&](const RemoteFile& candidate) {
            return candidate.name == entry.relativePath;
        });
        if (item == listing.end())
            throw MTPError(code::General, "The uploaded item “" + entry.relativePath + "” is missing.");
        gathered.push_back(*item);
        if (!item->isFolder) continue;
        auto inside = co_await service_->list(job.storage, item->path, true, false);
        gathered.insert(gathered.end(), std::make_move_iterator(inside.begin()),
                        std::make_move_iterator(inside.end()));
    }
    std::map<std::string, const RemoteFile*> byPath;
    for (const auto& item : gathered)
        byPath.try_emplace(item.path, &item);
    for (const auto& entry : manifest) {
        // A root destination avoids a double slash: "/" with "a.txt" gives "/a.txt", while "/DCIM"
        // gives "/DCIM/a.txt".
        const std::string expected =
            job.destination == "/" ? "/" + entry.relativePath : job.destination + "/" + entry.relativePath;
        const auto found = byPath.find(expected);
        // Folders match on kind only; files must also match their size exactly.
        const bool matches = found != byPath.end() && found->second->isFolder == entry.isFolder &&
                             (entry.isFolder || found->second->size == entry.size);
        if (!matches)
            throw MTPError(code::General, "Couldn’t verify “" + entry.relativePath +
                                              "” on the phone. A partial copy may remain.");
    }
}

QCoro::Task<void> AppModel::runDownload(const TransferJob& job) {
    // Only folder roots are expanded recursively; file roots go into the manifest as they are.
    requireTransferablePath(job.destination);
    std::vector<RemoteFile> descendants;
    for (const auto& root : job.remoteFiles) {
        if (!root.isFolder) continue;
        auto inside = co_await service_->list(job.storage, root.path, true, true);
        descendants.insert(descendants.end(), std::make_move_iterator(inside.begin()),
                           std::make_move_iterator(inside.end()));
    }
    Manifest manifest = TransferSafety::remoteManifest(job.remoteFiles, descendants);
    const std::filesystem::path destination = job.destination;
    // The names already in the local destination are read and compared with the top-level remote
    // names.
    const std::vector<std::string> existing = directoryNames(destination);
    std::vector<std::string> names;
    for (const auto& root : job.remoteFiles)
        names.push_back(root.name);
    TransferSafety::rejectCollisions(names, existing);
    // When the volume reports no figure, the space check is skipped.
    if (const auto available = services_.availableCapacity(destination)) {
        if (*available < TransferSafety::totalBytes(manifest))
            throw MTPError(code::StorageFull, "Your computer doesn’t have room for these files.");
    }
    // The staging folder is recorded as recoveryURL as soon as it exists, so a failure leaves the
    // partial download where it can be found.
    const auto staging = std::make_shared<const DownloadStaging>(destination, manifest);
    updateJob(job.id, [&](TransferJob& entry) { entry.recoveryURL = staging->directory(); });
    createManifestFolders(staging->directory(), manifest);
    checkCancellation();
    updateJob(job.id, [](TransferJob& entry) { entry.state = TransferJob::State::transferring; });
    std::vector<std::string> sources;
    for (const auto& root : job.remoteFiles)
        sources.push_back(root.path);
    co_await service_->transfer(false, job.storage, std::move(sources), staging->directory().string(),
                                progressHandler(job.id));
    updateJob(job.id, [](TransferJob& entry) { entry.state = TransferJob::State::verifying; });
    // Checked again after the bytes arrive, so a Stop before publishing leaves everything in
    // staging.
    checkCancellation();
    // The publish checks the run's token itself: a Stop makes it undo its moves and fail.
    auto publish = [staging](const CancellationToken& cancellation) {
        return staging->publish(cancellation);
    };
    const auto published = co_await runInBackground(std::move(publish));
    updateJob(job.id, [&](TransferJob& entry) {
        entry.resultURLs = published;
        // The recovery path is dropped once the items are published.
        entry.recoveryURL.reset();
    });
    // Only the first published item is previewed, and only for a job that asked for a preview.
    if (job.opensPreview && !published.empty()) quickLook_.show(published.front());
    updateJob(job.id, [](TransferJob& entry) {
        entry.state = TransferJob::State::completed;
        entry.message = "Saved to your computer · sizes verified";
    });
}

} // namespace pylune
