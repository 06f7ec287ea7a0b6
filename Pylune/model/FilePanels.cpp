/*
 * Opens the system panels for sending files to the phone and for saving selected phone files to
 * the computer, remembers the folder each panel was last used in, and hands the choice to the
 * upload or download queue. The queue gets the target captured when the panel opened. Both panels
 * refuse to open in demo mode.
 */
#include "bridge/concurrency/MainThread.h"
#include "model/AppModel.h"
#include "model/PanelFolders.h"

#include <QPointer>

namespace pylune {

void AppModel::importPanel() {
    if (!isConnected() || isDemo_ || dialogs_ == nullptr) return;
    FilePanelRequest panel;
    panel.title = "Send to " + (device_ ? device_->name() : std::string("Phone"));
    panel.prompt = "Send";
    panel.chooseFiles = true;
    panel.chooseFolders = true;
    panel.multiple = true;
    panel.folder = panelFolder(FilePanel::send);
    // Queueing is posted to the main thread and skipped if the model has gone meanwhile.
    dialogs_->openPanel(panel, [self = QPointer<AppModel>(this), target = *actionTarget()](auto urls) {
        // The folder the items were chosen in, for the next time.
        if (!urls.empty()) {
            // A chosen folder given without a filename is reduced to its parent first, so the
            // folder remembered is the one the item sits in; e.g. /a/b/ becomes /a/b, and /a is
            // remembered.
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
        // The save panel picks a single folder, and that folder itself is remembered.
        rememberPanelFolder(FilePanel::save, urls.front());
        MainThread::post([self, entries, target, folder = urls.front()] {
            if (self) self->enqueueDownload(entries, folder, target);
        });
    });
}

} // namespace pylune
