#include "ui/browser/IconGrid.h"

#include "ui/browser/FileTableModel.h"
#include "ui/browser/IconGridDelegate.h"
#include "ui/style/FocusRing.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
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
    // Whole rows, as the table over the same selection selects them.
    setSelectionBehavior(SelectRows);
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
    if (request != FileKeys::Request::none) {
        event->accept();
        emit keyRequested(request);
        return;
    }
    if (!FileKeys::moves(*event)) {
        event->ignore();
        return;
    }
    FileKeys::move(*event, *this, [&] { QListView::keyPressEvent(event); });
    event->accept();
    if (!event->modifiers().testFlag(Qt::ShiftModifier)) anchor_ = currentIndex();
}

void IconGrid::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    // Shift and a key ask for the tiles between the anchor and the new current one: all of them
    // in reading order, as in the list, not the block of the grid that the two corners span.
    const bool extends = command.testFlag(QItemSelectionModel::Current);
    const QModelIndex from = anchor_.isValid() ? QModelIndex(anchor_) : indexAt(rect.topLeft());
    const QModelIndex to = indexAt(rect.bottomRight());
    if (!extends || !from.isValid() || !to.isValid() || selectionModel() == nullptr) {
        QListView::setSelection(rect, command);
        return;
    }
    const int first = std::min(from.row(), to.row());
    const int last = std::max(from.row(), to.row());
    selectionModel()->select(QItemSelection(model()->index(first, 0), model()->index(last, 0)), command);
}

void IconGrid::paintEvent(QPaintEvent* event) {
    QListView::paintEvent(event);
    if (!hasFocus() || model()->rowCount() == 0) return;
    const QModelIndex current = currentIndex().isValid() ? currentIndex() : model()->index(0, 0);
    QPainter painter(viewport());
    FocusRing::paint(painter, visualRect(current), IconGridDelegate::cornerRadius, palette());
}

void IconGrid::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    const auto path = index.isValid() ? files_->pathAt(index.row()) : std::nullopt;
    if (!path) return;
    // The keys go on from the tile clicked.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    anchor_ = index;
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
