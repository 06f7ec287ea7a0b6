#include "ui/browser/IconGrid.h"

#include "ui/browser/FileTableModel.h"
#include "ui/browser/IconGridDelegate.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

namespace pylune {

IconGrid::IconGrid(FileTableModel* files, QWidget* parent)
    : QListView(parent)
    , files_(files)
    , tiles_(new IconGridDelegate(this)) {
    // List mode laid out as a grid: icon mode keeps a record and a place in a tree for every
    // tile, laid out all at once, which a folder of a hundred thousand entries makes a long
    // wait; list mode with uniform tiles keeps two numbers per row. Tiles stay in place, and
    // drops belong to the window's drop target.
    setViewMode(ListMode);
    setMovement(Static);
    setDragEnabled(false);
    setAcceptDrops(false);
    viewport()->setAcceptDrops(false);
    setResizeMode(Adjust);
    setFlow(LeftToRight);
    setWrapping(true);
    setUniformItemSizes(true);
    setSpacing(0);
    setSelectionMode(ExtendedSelection);
    setEditTriggers(NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(ScrollPerPixel);
    verticalScrollBar()->setSingleStep(24);
    // The padding lies outside the viewport; it shows the same background.
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setItemDelegate(tiles_);
    setModel(files);
    layOut();
}

void IconGrid::layOut() {
    using D = IconGridDelegate;
    // Room for the scroll bar is kept whether it shows or not, so that its coming and going
    // does not reflow the columns.
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    const int width = std::max(0, contentsRect().width() - scrollBar);
    const int column = D::columnWidth(width);
    const int columns =
        std::max(1, (width - 2 * D::gridPadding + D::columnSpacing) / (column + D::columnSpacing));
    const int content = columns * column + (columns - 1) * D::columnSpacing;
    const int left = (width - content) / 2;
    tiles_->setColumnWidth(column);
    // Each grid cell is a tile and the spacing after it, the tile at the cell's top left.
    setGridSize(QSize(column + D::columnSpacing, D::tileHeight() + D::rowSpacing));
    setViewportMargins(std::max(0, left), D::gridPadding, 0, D::gridPadding - D::rowSpacing);
}

std::optional<std::string> IconGrid::pathAt(const QPoint& position) const {
    const QModelIndex index = indexAt(position);
    return index.isValid() ? files_->pathAt(index.row()) : std::nullopt;
}

bool IconGrid::event(QEvent* event) {
    if (FileKeys::claimsShortcut(*event, FileKeys::View::grid)) return true;
    return QListView::event(event);
}

void IconGrid::keyPressEvent(QKeyEvent* event) {
    const FileKeys::Request request = FileKeys::requestOf(*event, FileKeys::View::grid);
    if (request == FileKeys::Request::none) {
        event->ignore();
        return;
    }
    event->accept();
    emit keyRequested(request);
}

void IconGrid::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    if (const auto path = pathAt(event->position().toPoint()))
        emit tileClicked(*path, event->modifiers().testFlag(Qt::ControlModifier));
}

void IconGrid::mouseMoveEvent(QMouseEvent* event) {
    // No rubber band and no dragging of tiles.
    event->accept();
}

void IconGrid::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

void IconGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    if (const auto path = pathAt(event->position().toPoint())) emit tileDoubleClicked(*path);
}

void IconGrid::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    if (event->reason() != QContextMenuEvent::Mouse) return;
    if (const auto path = pathAt(event->pos())) emit tileMenuRequested(*path, event->globalPos());
}

void IconGrid::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    layOut();
}

} // namespace pylune
