#pragma once

// The application's one model.
//
// - Everything here runs on the main thread. Views read the getters and redraw on the change
//   signals; every stored field has one. Assigning a value equal to the current one is silent,
//   except for device, connectionIssue, notice, jobs and monitor, which signal on every write;
//   in-place edits (one job, one history entry) always signal.
// - One operation runs at a time: a synchronous entry point checks `busy`, sets it, and starts
//   one CancellableTask at once (never through a posted call), kept as the current operation
//   task. connect() and refresh() check and set `busy` themselves and are awaited inside a task
//   of their caller.
// - Inside a task, await only the bridge layer's own steps (requests, sleepFor,
//   runInBackground, and coroutines built on them): they carry the task's cancellation token.
// - A job is looked up by id for every write, never held across a suspension: an enqueue
//   inserts at the front of the job list while a transfer runs.
// - The transfer runner never throws: a failure becomes the job's state and message, goes
//   through handle(), and stops every waiting job.
// - Panels and alerts are opened without blocking; their answers come back on the main thread
//   and act only when the phone and storage they were opened for are still connected.
// - Destroy the model only when no operation is running (the application keeps it to the end).

#include "bridge/MTPService.h"
#include "bridge/concurrency/CancellableTask.h"
#include "device/DeviceInfo.h"
#include "device/DeviceStorage.h"
#include "device/RemoteFile.h"
#include "error/MTPError.h"
#include "model/ActionTarget.h"
#include "model/AppNotice.h"
#include "model/FolderContents.h"
#include "model/ModelServices.h"
#include "model/QuickLookController.h"
#include "model/TransferJob.h"
#include "model/VisibleFiles.h"
#include "model/platform/ModelDialogs.h"
#include "transfer/ManifestEntry.h"
#include "wire/UUID.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pylune {

class AppModel : public QObject {
    Q_OBJECT

public:
    // Chooses the transport (demo or the engine host) and reads the "showHidden" default;
    // nothing is launched until the first request.
    explicit AppModel(bool demo, ModelServices services = ModelServices::system(), QObject* parent = nullptr);
    ~AppModel() override;

    // --- Stored fields -------------------------------------------------------------------
    MTPService& service() const { return *service_; }
    bool isDemo() const { return isDemo_; }
    const std::optional<DeviceInfo>& device() const { return device_; }
    const std::vector<DeviceStorage>& storages() const { return storages_; }
    std::optional<std::uint32_t> storageID() const { return storageID_; }
    const std::string& path() const { return path_; }
    const RemoteListing& files() const { return *files_.files; }
    const std::set<std::string>& rootFolders() const { return rootFolders_; }
    const std::set<std::string>& selection() const { return selection_; }
    const std::string& search() const { return search_; }
    bool busy() const { return busy_; }
    bool connecting() const { return connecting_; }
    // A listing of the folder on show, or of the one being opened, is under way.
    bool loadingFolder() const { return loadingFolder_; }
    // A delete of entries on the phone is under way, from the check that the phone is still the
    // same to the phone's answer (not the re-listing after it).
    bool deleting() const { return deleting_; }
    const std::optional<MTPError>& connectionIssue() const { return connectionIssue_; }
    const std::optional<AppNotice>& notice() const { return notice_; }
    bool showInspector() const { return showInspector_; }
    bool showTransfers() const { return showTransfers_; }
    bool iconView() const { return iconView_; }
    bool showHidden() const { return showHidden_; }
    const std::vector<TransferJob>& jobs() const { return jobs_; }
    const std::optional<UUID>& activeJobID() const { return activeJobID_; }
    const std::vector<std::string>& history() const { return history_; }
    std::int64_t historyIndex() const { return historyIndex_; }
    USBMonitor* monitor() const { return monitor_.get(); }
    const std::optional<CancellableTask>& hotplugTask() const { return hotplugTask_; }
    const std::optional<CancellableTask>& operationTask() const { return operationTask_; }
    bool previewAfterDownload() const { return previewAfterDownload_; }
    QuickLookController& quickLook() { return quickLook_; }

    // The fields views may write.
    void setSelection(std::set<std::string> selection);
    void setSearch(std::string search);
    void setNotice(std::optional<AppNotice> notice);
    void setShowInspector(bool show);
    void setShowTransfers(bool show);
    void setIconView(bool iconView);
    void setShowHidden(bool show);
    // "Clear Finished" writes the list without the finished jobs.
    void setJobs(std::vector<TransferJob> jobs);

    // --- Derived values, computed on every read ---------------------------------------------
    // Both a device and a storage are known.
    bool isConnected() const { return device_.has_value() && storageID_.has_value(); }
    // The first storage whose id is storageID.
    const DeviceStorage* currentStorage() const;
    bool canMutate() const;
    std::vector<RemoteFile> selectedFiles() const;
    std::optional<TransferJob> activeJob() const;
    // Not hidden (unless shown) and containing the search text, ignoring case and accents. Worked
    // out once for each listing, search text and hidden-file choice, however often it is read.
    VisibleFiles visibleFiles() const;

    // --- Connection ---------------------------------------------------------------------
    // Never fails: a failure is left in connectionIssue.
    QCoro::Task<void> connect();
    void disconnect();
    void toggleDemo();
    void clearConnection();
    // The failure handler of every operation: a notice, and for the codes that mean the
    // connection is gone, the end of the connection.
    void handle(std::exception_ptr error);

    // --- Browsing -----------------------------------------------------------------------
    QCoro::Task<void> refresh();
    void navigate(std::string path, std::optional<std::uint32_t> storage = std::nullopt, bool record = true,
                  std::optional<std::int64_t> historyTarget = std::nullopt);
    // Whether the history has an entry before, or after, the current one.
    bool canGoBack() const { return historyIndex_ > 0; }
    bool canGoForward() const { return historyIndex_ + 1 < static_cast<std::int64_t>(history_.size()); }
    void back();
    void forward();
    void up();

    // --- File operations ----------------------------------------------------------------
    // What an action chosen now would act on; nothing while not connected.
    std::optional<ActionTarget> actionTarget() const;
    // The target's phone and storage are the ones connected now.
    bool stillTargets(const ActionTarget& target) const;
    void createFolder(std::string name);
    void rename(RemoteFile file, std::string newName);
    // The same, for a naming sheet opened against `target`: refused with a notice when the
    // phone or storage has changed since.
    void createFolder(std::string name, const ActionTarget& target);
    void rename(RemoteFile file, std::string newName, const ActionTarget& target);
    // Asks first; deletes only on "Delete".
    void deleteSelection();

    // --- Transfer queue -----------------------------------------------------------------
    void importPanel();
    void downloadPanel();
    // Each returns whether a job was queued.
    bool enqueueUpload(std::vector<std::filesystem::path> urls);
    bool enqueueDownload(std::vector<RemoteFile> entries, const std::filesystem::path& folder);
    // The same, for a panel or drop chosen against `target`; the upload goes to its folder.
    bool enqueueUpload(std::vector<std::filesystem::path> urls, const ActionTarget& target);
    bool enqueueDownload(std::vector<RemoteFile> entries, const std::filesystem::path& folder,
                         const ActionTarget& target);
    // Ends the running transfer and the connection; `whenEnded` runs once the transfer's task
    // has finished (at once when none runs).
    void cancelTransfer(std::function<void()> whenEnded = {});
    // Whether the application may quit, answered through `decide`: at once when no transfer
    // runs or waits, after the user's answer otherwise. Asking changes nothing; "Stop and Quit"
    // stops the transfer and the transport, and answers once the stopped run has ended. With no
    // transfer the transport is left to the caller, to stop once the program really ends.
    void prepareToQuit(std::function<void(bool)> decide);

    // --- Start and opening ----------------------------------------------------------------
    void start();
    void openSelection();
    void preview(const RemoteFile& file);

    // The panels and alerts of the interface (not owned); without them none opens.
    void setDialogs(ModelDialogs* dialogs) { dialogs_ = dialogs; }

signals:
    void serviceChanged();
    void isDemoChanged();
    void deviceChanged();
    void storagesChanged();
    void storageIDChanged();
    void pathChanged();
    void filesChanged();
    void rootFoldersChanged();
    void selectionChanged();
    void searchChanged();
    void busyChanged();
    void connectingChanged();
    void loadingFolderChanged();
    void deletingChanged();
    void connectionIssueChanged();
    void noticeChanged();
    void showInspectorChanged();
    void showTransfersChanged();
    void iconViewChanged();
    void showHiddenChanged();
    void jobsChanged();
    void activeJobIDChanged();
    void historyChanged();
    void historyIndexChanged();
    void monitorChanged();
    void hotplugTaskChanged();
    void operationTaskChanged();
    void previewAfterDownloadChanged();
    void quickLookChanged();

private:
    // A change on the phone; what it answers is the path of the entry to select once the
    // folder is listed again (the one renamed or made), or nothing to leave none selected.
    using MutationBody = std::function<QCoro::Task<std::optional<std::string>>(std::uint32_t storage)>;

    // Field writes, each with its notification rule.
    void setService(std::unique_ptr<MTPService> service);
    void setIsDemo(bool demo);
    void setDevice(std::optional<DeviceInfo> device);
    void setStorages(std::vector<DeviceStorage> storages);
    void setStorageID(std::optional<std::uint32_t> id);
    void setPath(std::string path);
    void setFiles(FolderContents files);
    void setRootFolders(std::set<std::string> folders);
    void setBusy(bool busy);
    void setConnecting(bool connecting);
    void setLoadingFolder(bool loading);
    void setDeleting(bool deleting);
    void setConnectionIssue(std::optional<MTPError> issue);
    void setActiveJobID(std::optional<UUID> id);
    void setHistory(std::vector<std::string> history);
    void setHistoryIndex(std::int64_t index);
    void setHotplugTask(std::optional<CancellableTask> task);
    void setOperationTask(std::optional<CancellableTask> task);
    // Starts the current operation's task, kept in operationTask before its first step runs.
    template <typename Body>
    void startOperation(Body body) {
        CancellableTask::start(std::move(body),
                               [this](const CancellableTask& task) { setOperationTask(task); });
    }
    void setPreviewAfterDownload(bool preview);
    // One write of the job with this id, when it is still in the list.
    void updateJob(const UUID& id, const std::function<void(TransferJob&)>& change);

    void checkConflictingApplications() const;
    // Whether the target is still connected; if not, the notice that says the phone or storage
    // changed while the action waited for its answer.
    bool requireTarget(const ActionTarget& target);
    // `deletes`: the change is a delete, which `deleting` tells from its start to its end.
    void mutation(MutationBody body, bool deletes = false);
    // A new folder in `folder`, or in the folder on show when the body runs.
    void createFolderIn(std::string name, std::optional<std::string> folder);
    QCoro::Task<RemoteListing> listFolderOnShow(std::uint32_t storage);
    // The listing of a folder to show, with loadingFolder set while it runs.
    QCoro::Task<FolderContents> loadFolder(std::uint32_t storage, std::string path);
    bool enqueueUploadTo(std::vector<std::filesystem::path> urls, const std::string& destination);
    bool enqueueDownloadTo(std::vector<RemoteFile> entries, const std::filesystem::path& folder,
                           bool opensPreview);
    bool enqueue(TransferJob job);
    void pumpQueue();
    bool hasUnfinishedTransfer() const;
    // Every job still waiting becomes stopped, without a message.
    void stopWaitingJobs();
    void stopForQuit(std::function<void(bool)> decide);
    void onUSBChange();

    // The transfer runner.
    QCoro::Task<void> execute(TransferJob job);
    QCoro::Task<void> runUpload(const TransferJob& job);
    QCoro::Task<void> runDownload(const TransferJob& job);
    QCoro::Task<void> verifyUpload(const TransferJob& job, const Manifest& manifest);
    void failJob(const TransferJob& job, std::exception_ptr error);
    EventHandler progressHandler(const UUID& job);

    ModelServices services_;
    ModelDialogs* dialogs_ = nullptr;

    std::unique_ptr<MTPService> service_;
    bool isDemo_ = false;
    std::optional<DeviceInfo> device_;
    std::vector<DeviceStorage> storages_;
    std::optional<std::uint32_t> storageID_;
    std::string path_ = "/";
    FolderContents files_;
    mutable std::optional<VisibleFiles> visible_; // of files_, search_ and showHidden_
    std::set<std::string> rootFolders_;
    std::set<std::string> selection_;
    std::string search_;
    std::string searchKey_;
    bool busy_ = false;
    bool connecting_ = false;
    bool loadingFolder_ = false;
    bool deleting_ = false;
    std::optional<MTPError> connectionIssue_;
    std::optional<AppNotice> notice_;
    bool showInspector_ = false;
    bool showTransfers_ = false;
    bool iconView_ = false;
    bool showHidden_ = false;
    std::vector<TransferJob> jobs_;
    std::optional<UUID> activeJobID_;
    std::vector<std::string> history_{"/"};
    std::int64_t historyIndex_ = 0;
    std::unique_ptr<USBMonitor> monitor_;
    std::optional<CancellableTask> hotplugTask_;
    std::optional<CancellableTask> operationTask_;
    bool previewAfterDownload_ = false;
    QuickLookController quickLook_;
};

// The codes after which the connection is gone.
bool endsConnection(std::string_view code);

} // namespace pylune
