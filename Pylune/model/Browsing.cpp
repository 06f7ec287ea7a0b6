/*
 * Browsing a storage on the connected phone: reading a folder, reloading the one on show, and
 * moving between folders and through the back/forward history. refresh and navigate return early
 * while busy and hold the busy flag for their whole run, so neither can run while the other is
 * changing the shown folder, selection or history. Both call loadFolder, which lists a folder and
 * prepares it while the loading flag is set. Failures go to handle, which may also end the
 * connection.
 */
#include "model/AppModel.h"
#include "model/FolderPaths.h"

#include <algorithm>

namespace pylune {

// The loading flag is cleared on both the normal and the failing path before the error travels on,
// so a failed listing never leaves the folder shown as loading.
QCoro::Task<FolderContents> AppModel::loadFolder(std::uint32_t storage, std::string path) {
    setLoadingFolder(true);
    try {
        RemoteListing listing = co_await service_->list(storage, std::move(path), false, false);
        FolderContents contents = co_await FolderContents::prepare(std::move(listing));
        setLoadingFolder(false);
        co_return contents;
    } catch (...) {
        setLoadingFolder(false);
        throw;
    }
}

QCoro::Task<void> AppModel::refresh() {
    // There is nothing to reload without a storage, and a reload during another operation would
    // race it for the shown folder.
    if (busy_ || !storageID_) co_return;
    const std::uint32_t storage = *storageID_;
    setBusy(true);
    try {
        if (device_) co_await service_->verifyIdentity(device_->identity());
        auto storages = co_await service_->storages();
        // Storages are listed first, so a storage taken away since the last view fails as
        // NoStorage, a connection-ending code that makes handle clear the connection.
        if (std::none_of(storages.begin(), storages.end(),
                         [&](const DeviceStorage& candidate) { return candidate.Sid == storage; }))
            throw MTPError(code::NoStorage, "Storage removed.");
        // The folder on show now: no navigation can have run meanwhile, `busy` is held.
        auto contents = co_await loadFolder(storage, path_);
        // Only selected paths still present in the new listing stay selected; e.g. with /a and /b
        // selected and /b deleted on the phone, only /a stays.
        std::set<std::string> kept;
        for (const auto& path : selection_)
            if (contents.files->find(path)) kept.insert(path);
        auto roots = folderPaths(*contents.files);
        setFiles(std::move(contents));
        setStorages(std::move(storages));
        setSelection(std::move(kept));
        // Root folders come from the root listing only, so they are replaced only while the root
        // is on show.
        if (path_ == "/") setRootFolders(std::move(roots));
    } catch (...) {
        handle(std::current_exception());
    }
    setBusy(false);
}

void AppModel::navigate(std::string path, std::optional<std::uint32_t> storage, bool record,
                        std::optional<std::int64_t> historyTarget) {
    // navigate returns at once and runs the load inside startOperation; busy is cleared at the end
    // of that operation, not here.
    if (busy_) return;
    const std::optional<std::uint32_t> target = storage ? storage : storageID_;
    if (!target) return;
    setBusy(true);
    startOperation(
        [this, path = std::move(path), target = *target, record, historyTarget]() -> QCoro::Task<void> {
            try {
                auto contents = co_await loadFolder(target, path);
                // On the same storage the history is extended or the index moved within it; on a
                // different storage a fresh history of one entry starts.
                if (storageID_ == target) {
                    if (record) {
                        // Recording drops every entry after the current index before adding the
                        // path; e.g. history /, /A, /B at index 0 and a visit to /C gives /, /C at
                        // index 1.
                        std::vector<std::string> history(history_.begin(),
                                                         history_.begin() + (historyIndex_ + 1));
                        history.push_back(path);
                        setHistory(std::move(history));
                        setHistoryIndex(historyIndex_ + 1);
                    } else if (historyTarget) {
                        setHistoryIndex(*historyTarget);
                    }
                } else {
                    setHistory({path});
                    setHistoryIndex(0);
                }
                if (path == "/") setRootFolders(folderPaths(*contents.files));
                setStorageID(target);
                setPath(path);
                setFiles(std::move(contents));
                setSelection({});
                setSearch("");
            } catch (...) {
                handle(std::current_exception());
            }
            setBusy(false);
        });
}

// Back and forward replay a history entry without recording it, and the index moves to that entry
// only once the load succeeds; a failed load leaves the index as it was.
void AppModel::back() {
    if (!canGoBack()) return;
    navigate(history_[static_cast<std::size_t>(historyIndex_ - 1)], std::nullopt, false, historyIndex_ - 1);
}

void AppModel::forward() {
    if (!canGoForward()) return;
    navigate(history_[static_cast<std::size_t>(historyIndex_ + 1)], std::nullopt, false, historyIndex_ + 1);
}

void AppModel::up() {
    if (path_ == "/") return;
    navigate(paths::parent(path_), std::nullopt, true);
}

} // namespace pylune
