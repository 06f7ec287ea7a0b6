/*
 * Filters one widget's drag and drop events, following file drags with a highlight and handing
 * dropped local files to the model as one upload. Hover changes go through setHovering, which
 * redraws the highlight. The highlight also redraws on device and storage changes, because it
 * shows only while connected.
 */
#include "ui/browser/DropTarget.h"

#include "model/AppModel.h"
#include "system/SystemError.h"
#include "ui/widgets/DropHighlight.h"

#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace pylune {
namespace {

bool offersFiles(const QDropEvent& event) {
    // A drag that cannot be copied, or offers no absolute local file, is not followed.
    return (event.possibleActions() & Qt::CopyAction) && event.mimeData() &&
           !DropTarget::localFiles(*event.mimeData()).empty();
}

} // namespace

// Parented to the area, which then owns it along with the highlight.
DropTarget::DropTarget(AppModel& model, QWidget* area)
    : QObject(area)
    , model_(model)
    , area_(area)
    , highlight_(new DropHighlight(area)) {
    area->setAcceptDrops(true);
    area->installEventFilter(this);
    connect(&model_, &AppModel::deviceChanged, this, &DropTarget::updateHighlight);
    connect(&model_, &AppModel::storageIDChanged, this, &DropTarget::updateHighlight);
}

std::vector<std::filesystem::path> DropTarget::localFiles(const QMimeData& data) {
    std::vector<std::filesystem::path> files;
    for (const QUrl& url : data.urls()) {
        // Only files of this computer: no other scheme, no host, no relative path.
        if (!url.isLocalFile() || !url.host().isEmpty()) continue;
        // encodeName gives the bytes the local file system uses for the URL's path.
        const std::filesystem::path path(QFile::encodeName(url.toLocalFile()).toStdString());
        if (!path.is_absolute()) continue;
        files.push_back(withoutTrailingSeparators(path));
    }
    return files;
}

bool DropTarget::eventFilter(QObject* watched, QEvent* event) {
    if (watched != area_) return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        if (!offersFiles(*drag)) {
            drag->ignore();
            setHovering(false);
            // Ignoring tells the source the area will not take this drag; the event is still
            // consumed.
            return true;
        }
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        setHovering(true);
        return true;
    }
    case QEvent::DragLeave:
        setHovering(false);
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        setHovering(false);
        if ((drop->possibleActions() & Qt::CopyAction) && drop->mimeData() && takeDrop(*drop->mimeData())) {
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
        } else {
            // IgnoreAction tells the source that nothing was copied.
            drop->setDropAction(Qt::IgnoreAction);
            drop->ignore();
        }
        return true;
    }
    default:
        return false;
    }
}

bool DropTarget::takeDrop(const QMimeData& data) {
    // The model refuses what cannot go (the demo, a read-only storage, nothing to send) as it
    // does for the send panel.
    const auto target = model_.actionTarget();
    return target && model_.enqueueUpload(localFiles(data), *target);
}

void DropTarget::setHovering(bool hovering) {
    if (hovering == hovering_) return;
    hovering_ = hovering;
    updateHighlight();
    emit isDropTargetChanged();
}

void DropTarget::updateHighlight() {
    const bool shown = hovering_ && model_.isConnected();
    // Raised first so it sits above the area's other children while shown.
    if (shown) highlight_->raise();
    highlight_->setVisible(shown);
}

} // namespace pylune
