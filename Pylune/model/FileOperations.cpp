/*
 * Changes on the phone (new folder, rename, delete) and the check that an action still applies to
 * the phone and storage it was chosen on. An ActionTarget records identity, storage and folder
 * when a sheet or dialog opens, and requireTarget compares them again when the answer comes back,
 * showing a notice instead of acting elsewhere. Each change runs through mutation, which holds
 * busy, verifies the phone's identity, runs the change body, then reloads the folder on show and
 * reselects the changed entry. The bodies check names and collisions against a fresh listing
 * before sending anything.
 */
#include "model/AppModel.h"
#include "model/Counted.h"
#include "transfer/TransferSafety.h"

#include <QPointer>

namespace pylune {
namespace {

// GCC 12 cannot keep the array behind a braced list in a coroutine frame: the coroutines
// below build their arguments without one.
JSONValue::Object field(const char* key, JSONValue value) {
    JSONValue::Object object;
    object.emplace(key, std::move(value));
    return object;
}

std::vector<std::string> one(const std::string& name) {
    return std::vector<std::string>(1, name);
}

} // namespace

// Captures the current identity, storage and folder; empty when nothing is connected.
std::optional<ActionTarget> AppModel::actionTarget() const {
    if (!isConnected()) return std::nullopt;
    return ActionTarget{device_->identity(), *storageID_, path_};
}

bool AppModel::stillTargets(const ActionTarget& target) const {
    return isConnected() && device_->identity() == target.identity && *storageID_ == target.storage;
}

bool AppModel::requireTarget(const ActionTarget& target) {
    if (stillTargets(target)) return true;
    setNotice(AppNotice{UUID::random(), "The phone or storage has changed",
                        "Nothing was done: the phone or storage connected now is not the one this was "
                        "chosen on. Choose it again."});
    return false;
}

QCoro::Task<RemoteListing> AppModel::listFolderOnShow(std::uint32_t storage) {
    co_return co_await service_->list(storage, path_, false, false);
}

// Ignored unless canMutate. busy is cleared only when the operation finishes, and deleting stays
// set only while the body runs, not during the reload after it.
void AppModel::mutation(MutationBody body, bool deletes) {
    if (!canMutate()) return;
    const std::uint32_t storage = *storageID_;
    setBusy(true);
    setDeleting(deletes);
    startOperation([this, storage, body = std::move(body)]() -> QCoro::Task<void> {
        try {
            if (device_) co_await service_->verifyIdentity(device_->identity());
            // The body returns the path of the entry to select afterwards, or nothing.
            const std::optional<std::string> changed = co_await body(storage);
            setDeleting(false);
            // The folder on show is reloaded, which can differ from the folder a targeted create
            // wrote into.
            auto contents = co_await loadFolder(storage, path_);
            // The entry renamed or made stays in the user's hands, as in the platform's file
            // managers; after a delete nothing is selected.
            std::set<std::string> selection;
            // The changed entry is selected only if the reload lists it.
            if (changed && contents.files->find(*changed)) selection.insert(*changed);
            setFiles(std::move(contents));
            setSelection(std::move(selection));
        } catch (...) {
            setDeleting(false);
            handle(std::current_exception());
        }
        setBusy(false);
    });
}

void AppModel::createFolder(std::string name) {
    createFolderIn(std::move(name), std::nullopt);
}

void AppModel::createFolder(std::string name, const ActionTarget& target) {
    if (!requireTarget(target)) return;
    // The folder the sheet was opened in, even when a reconnect has shown the root since.
    createFolderIn(std::move(name), target.folder);
}

// Without a folder, the folder on show when the body runs is used.
void AppModel::createFolderIn(std::string name, std::optional<std::string> folder) {
    mutation([this, name = std::move(name),
              folder = std::move(folder)](std::uint32_t storage) -> QCoro::Task<std::optional<std::string>> {
        const std::string parent = folder.value_or(path_);
        // The new path is built before the parent is listed, and rejectListedCollisions stops the
        // change when that listing already holds a colliding name, so MakeDirectory is sent only
        // for a free name.
        const std::string fullPath = TransferSafety::child(name, parent);
        const auto listing = co_await service_->list(storage, parent, false, false);
        TransferSafety::rejectListedCollisions(one(name), listing);
        co_await service_->mutate("MakeDirectory", storage, field("fullPath", JSONValue::string(fullPath)));
        co_return fullPath;
    });
}

void AppModel::rename(RemoteFile file, std::string newName) {
    mutation([this, file = std::move(file), newName = std::move(newName)](
                 std::uint32_t storage) -> QCoro::Task<std::optional<std::string>> {
        TransferSafety::validateName(newName);
        // An unchanged name sends nothing and keeps the entry selected under its current path.
        if (newName == file.name) co_return file.path;
        // The entry is in this listing too: a change of case or composition alone collides.
        const auto listing = co_await listFolderOnShow(storage);
        TransferSafety::rejectListedCollisions(one(newName), listing);
        auto arguments = field("fullPath", JSONValue::string(file.path));
        arguments.emplace("newFileName", JSONValue::string(newName));
        co_await service_->mutate("RenameFile", storage, std::move(arguments));
        // The new path keeps the old parent, so the renamed entry can be found and reselected
        // after the reload.
        co_return TransferSafety::child(newName, paths::parent(file.path));
    });
}

void AppModel::rename(RemoteFile file, std::string newName, const ActionTarget& target) {
    if (!requireTarget(target)) return;
    rename(std::move(file), std::move(newName));
}

void AppModel::deleteSelection() {
    const std::vector<RemoteFile> entries = selectedFiles();
    // Nothing is shown when nothing is selected, when a change is not allowed now, or when no
    // dialog host is set.
    if (!canMutate() || entries.empty() || dialogs_ == nullptr) return;
    const std::optional<ActionTarget> target = actionTarget();
    AlertRequest alert;
    alert.message = entries.size() == 1 ? "Delete “" + entries.front().name + "”?"
                                        : "Delete " + counted(entries.size(), "item", "items") + "?";
    alert.informative =
        "These items will be permanently deleted from your phone. They won’t go to the computer’s Trash.";
    alert.buttons = {"Cancel", "Delete"};
    // QPointer drops the answer if the model is gone. Answer 1 is the index of "Delete" in
    // buttons. The target checked is the one captured when the alert opened.
    dialogs_->showAlert(alert, [self = QPointer<AppModel>(this), entries, target = *target](int answer) {
        if (!self || answer != 1) return;
        if (!self->requireTarget(target)) return;
        JSONValue::Array paths;
        for (const auto& entry : entries)
            paths.push_back(JSONValue::string(entry.path));
        // One DeleteFile request carries every selected path, and true marks the change as a
        // delete, so deleting is set while it runs.
        self->mutation(
            [self,
             paths = std::move(paths)](std::uint32_t storage) -> QCoro::Task<std::optional<std::string>> {
                co_await self->service_->mutate("DeleteFile", storage,
                                                field("files", JSONValue::array(paths)));
                co_return std::nullopt;
            },
            true);
    });
}

} // namespace pylune
