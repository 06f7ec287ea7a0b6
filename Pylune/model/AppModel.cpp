/*
 * Implements AppModel's field writes and derived values. Most setters go through assign(), which
 * stores the value and emits only on change. setService, setDevice, setConnectionIssue, setNotice
 * and setJobs emit on every write. The cached visible list visible_ is cleared by each write that
 * changes a real input to it: the listing, the search text or the hidden-file choice.
 * visibleFiles() then rebuilds it on its next read. Task setters compare tasks by identity through
 * isSameTask rather than by value.
 */
#include "model/AppModel.h"

#include "text/Unicode.h"

#include <QSettings>
#include <algorithm>

namespace pylune {
namespace {

// Stores `value`; signals only when it differs from what was there.
template <typename T, typename Signal>
void assign(AppModel* model, T& field, T value, Signal signal) {
    // An equal value is still moved in; only the signal is skipped.
    if (field == value) {
        field = std::move(value);
        return;
    }
    field = std::move(value);
    (model->*signal)();
}

// Two empty optionals count as the same, and one empty against one set counts as different.
bool sameTask(const std::optional<CancellableTask>& a, const std::optional<CancellableTask>& b) {
    if (!a || !b) return a.has_value() == b.has_value();
    return a->isSameTask(*b);
}

} // namespace

AppModel::AppModel(bool demo, ModelServices services, QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
    , isDemo_(demo)
    , showHidden_(QSettings().value("showHidden", false).toBool()) {
    // Made in the body, not the initializer list: service_ is declared before isDemo_, so an
    // initializer would read isDemo_ before it is set.
    service_ = std::make_unique<MTPService>(services_.makeTransport(isDemo_));
}

AppModel::~AppModel() {
    // Cancels whichever tasks are still kept.
    if (operationTask_) operationTask_->cancel();
    if (hotplugTask_) hotplugTask_->cancel();
}

// --- Field writes ---------------------------------------------------------------------

void AppModel::setService(std::unique_ptr<MTPService> service) {
    service_ = std::move(service);
    emit serviceChanged();
}

void AppModel::setIsDemo(bool demo) {
    assign(this, isDemo_, demo, &AppModel::isDemoChanged);
}

void AppModel::setDevice(std::optional<DeviceInfo> device) {
    device_ = std::move(device);
    emit deviceChanged();
}

void AppModel::setStorages(std::vector<DeviceStorage> storages) {
    assign(this, storages_, std::move(storages), &AppModel::storagesChanged);
}

void AppModel::setStorageID(std::optional<std::uint32_t> id) {
    assign(this, storageID_, id, &AppModel::storageIDChanged);
}

void AppModel::setPath(std::string path) {
    assign(this, path_, std::move(path), &AppModel::pathChanged);
}

void AppModel::setFiles(FolderContents files) {
    // Compares listing contents, so a re-listing with identical entries keeps the old contents,
    // the cache and silence. The cache is reset before the signal, so slots that read
    // visibleFiles() get the new listing.
    if (*files_.files == *files.files) return;
    files_ = std::move(files);
    visible_.reset();
    emit filesChanged();
}

void AppModel::setRootFolders(std::set<std::string> folders) {
    assign(this, rootFolders_, std::move(folders), &AppModel::rootFoldersChanged);
}

void AppModel::setSelection(std::set<std::string> selection) {
    assign(this, selection_, std::move(selection), &AppModel::selectionChanged);
}

void AppModel::setSearch(std::string search) {
    if (search_ == search) return;
    // The search key is computed once per change rather than once per file checked.
    searchKey_ = text::searchKey(search);
    search_ = std::move(search);
    visible_.reset();
    emit searchChanged();
}

void AppModel::setBusy(bool busy) {
    assign(this, busy_, busy, &AppModel::busyChanged);
}

void AppModel::setConnecting(bool connecting) {
    assign(this, connecting_, connecting, &AppModel::connectingChanged);
}

void AppModel::setLoadingFolder(bool loading) {
    assign(this, loadingFolder_, loading, &AppModel::loadingFolderChanged);
}

void AppModel::setDeleting(bool deleting) {
    assign(this, deleting_, deleting, &AppModel::deletingChanged);
}

void AppModel::setConnectionIssue(std::optional<MTPError> issue) {
    connectionIssue_ = std::move(issue);
    emit connectionIssueChanged();
}

void AppModel::setNotice(std::optional<AppNotice> notice) {
    notice_ = std::move(notice);
    emit noticeChanged();
}

void AppModel::setShowInspector(bool show) {
    assign(this, showInspector_, show, &AppModel::showInspectorChanged);
}

void AppModel::setShowTransfers(bool show) {
    assign(this, showTransfers_, show, &AppModel::showTransfersChanged);
}

void AppModel::setIconView(bool iconView) {
    assign(this, iconView_, iconView, &AppModel::iconViewChanged);
}

void AppModel::setShowHidden(bool show) {
    // Reset before assign() emits, so a slot reading visibleFiles() during showHiddenChanged sees
    // the new choice.
    if (show != showHidden_) visible_.reset();
    assign(this, showHidden_, show, &AppModel::showHiddenChanged);
}

void AppModel::setJobs(std::vector<TransferJob> jobs) {
    jobs_ = std::move(jobs);
    emit jobsChanged();
}

void AppModel::setActiveJobID(std::optional<UUID> id) {
    assign(this, activeJobID_, id, &AppModel::activeJobIDChanged);
}

void AppModel::setHistory(std::vector<std::string> history) {
    assign(this, history_, std::move(history), &AppModel::historyChanged);
}

void AppModel::setHistoryIndex(std::int64_t index) {
    assign(this, historyIndex_, index, &AppModel::historyIndexChanged);
}

void AppModel::setHotplugTask(std::optional<CancellableTask> task) {
    const bool same = sameTask(hotplugTask_, task);
    hotplugTask_ = std::move(task);
    if (!same) emit hotplugTaskChanged();
}

void AppModel::setOperationTask(std::optional<CancellableTask> task) {
    const bool same = sameTask(operationTask_, task);
    operationTask_ = std::move(task);
    if (!same) emit operationTaskChanged();
}

void AppModel::setPreviewAfterDownload(bool preview) {
    assign(this, previewAfterDownload_, preview, &AppModel::previewAfterDownloadChanged);
}

// An id no longer in the list is ignored. A found job always signals, even if `change` altered
// nothing.
void AppModel::updateJob(const UUID& id, const std::function<void(TransferJob&)>& change) {
    const auto job = std::find_if(jobs_.begin(), jobs_.end(),
                                  [&](const TransferJob& candidate) { return candidate.id == id; });
    if (job == jobs_.end()) return;
    change(*job);
    emit jobsChanged();
}

// --- Derived values -------------------------------------------------------------------

const DeviceStorage* AppModel::currentStorage() const {
    // The returned pointer points into storages_, so it is valid only until the next setStorages.
    if (!storageID_) return nullptr;
    const auto found = std::find_if(storages_.begin(), storages_.end(),
                                    [&](const DeviceStorage& storage) { return storage.Sid == *storageID_; });
    return found == storages_.end() ? nullptr : &*found;
}

bool AppModel::canMutate() const {
    // False when not connected, busy, in demo mode, or when the storage is unknown or not
    // writable.
    if (!isConnected() || busy_ || isDemo_) return false;
    const DeviceStorage* storage = currentStorage();
    return storage != nullptr && storage->writable();
}

// Selection paths missing from the listing are dropped. Sorting the indices gives listing order:
// with "/a" at index 3 and "/b" at index 0, the result is [b, a].
std::vector<RemoteFile> AppModel::selectedFiles() const {
    const RemoteListing& files = *files_.files;
    std::vector<std::size_t> found;
    for (const auto& path : selection_)
        if (const auto index = files.find(path)) found.push_back(*index);
    // In the listing's order.
    std::sort(found.begin(), found.end());
    std::vector<RemoteFile> selected;
    selected.reserve(found.size());
    for (const auto index : found)
        selected.push_back(files[index]);
    return selected;
}

// Returns a copy, or nothing when no id is set or the id is not in the list.
std::optional<TransferJob> AppModel::activeJob() const {
    if (!activeJobID_) return std::nullopt;
    for (const auto& job : jobs_)
        if (job.id == *activeJobID_) return job;
    return std::nullopt;
}

// With names ".x", "a", "b", hidden files off and no search, the cache holds indices [1, 2]. Later
// reads return it until one of its inputs is written.
VisibleFiles AppModel::visibleFiles() const {
    if (visible_) return *visible_;
    const RemoteListing& files = *files_.files;
    auto shown = std::make_shared<std::vector<std::uint32_t>>();
    shown->reserve(files.size());
    for (std::size_t index = 0; index < files.size(); ++index) {
        // A hidden entry is one whose name starts with '.'.
        if (!showHidden_ && files.name(index).starts_with('.')) continue;
        if (!search_.empty() && !files_.searchIndex->contains(index, searchKey_)) continue;
        shown->push_back(static_cast<std::uint32_t>(index));
    }
    visible_ = VisibleFiles(files_.files, std::move(shown));
    return *visible_;
}

} // namespace pylune
