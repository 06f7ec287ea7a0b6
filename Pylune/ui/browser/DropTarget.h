#pragma once

#include <QObject>
#include <filesystem>
#include <vector>

class QMimeData;
class QWidget;

namespace pylune {

class AppModel;
class DropHighlight;

// Makes an area of the window take files and folders dragged from the computer, and send them
// to the folder on show.
// - A drag offering local file URLs, and allowing a copy, is followed while it hovers; the
//   highlight shows over the area meanwhile when a phone and storage are connected (also a demo
//   or read-only one, where the drop is then refused).
// - A drop is always a copy, never a move: a source told "moved" may delete the originals
//   before the upload has read them.
// - The drop is judged when it arrives: it is refused without a phone, a storage, in demo mode,
//   on a storage that cannot be written, or with no local file among its URLs; otherwise the
//   file URLs, in the order they come, are queued as one upload, and the drop is taken only
//   when the model queued it (not, for instance, while a listing runs).
class DropTarget : public QObject {
    Q_OBJECT

public:
    DropTarget(AppModel& model, QWidget* area);

    // A drag of file URLs hovers over the area.
    bool isDropTarget() const { return hovering_; }
    DropHighlight* highlight() const { return highlight_; }

    // The local files a drag offers, in its order; folders included.
    static std::vector<std::filesystem::path> localFiles(const QMimeData& data);

signals:
    void isDropTargetChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setHovering(bool hovering);
    void updateHighlight();
    bool takeDrop(const QMimeData& data);

    AppModel& model_;
    QWidget* area_;
    DropHighlight* highlight_;
    bool hovering_ = false;
};

} // namespace pylune
