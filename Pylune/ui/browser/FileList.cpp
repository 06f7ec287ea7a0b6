/*
 * Sets up a QTableView over the shared FileTableModel as a whole-row, multi-select, non-editable
 * table, and turns keys, double-clicks and context-menu requests into signals for its owner.
 * Column widths are kept by two cooperating paths. fitColumns, on every resize, shares the spare
 * width between the columns within their minimum and ideal widths. keepMinimum, on every header
 * resize, pushes a column dragged below its minimum back up. The fitting_ flag, set during
 * fitColumns, stops keepMinimum from undoing the fit's own resizes. Painting adds a focus ring
 * round the current row.
 */
#include "ui/browser/FileList.h"

#include "ui/browser/FileTableDelegate.h"
#include "ui/browser/FileTableModel.h"
#include "ui/style/FocusRing.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

namespace pylune {
namespace {

constexpr int nameColumn = 0;
// The size column alone has a fixed resize mode, and its minimum and ideal widths are both 85, so
// it never changes width.
constexpr int sizeColumn = 2;

} // namespace

FileList::FileList(FileTableModel* files, QWidget* parent)
    : QTableView(parent)
    , files_(files)
    , delegate_(new FileTableDelegate(this)) {
    setModel(files);
    setItemDelegate(delegate_);
    setSelectionBehavior(SelectRows);
    setSelectionMode(ExtendedSelection);
    setEditTriggers(NoEditTriggers);
    setAlternatingRowColors(true);
    setShowGrid(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setFrameShape(QFrame::NoFrame);
    setIconSize(QSize(22, 22));
    setHorizontalScrollMode(ScrollPerPixel);
    setVerticalScrollMode(ScrollPerPixel);
    setDragEnabled(false);
    setAcceptDrops(false);
    viewport()->setAcceptDrops(false);
    setTabKeyNavigation(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Every row has the same fixed height, which is also the height of the focus ring drawn round
    // it.
    verticalHeader()->setDefaultSectionSize(rowHeight);

    QHeaderView* header = horizontalHeader();
    header->setHighlightSections(false);
    header->setSectionsMovable(false);
    header->setStretchLastSection(false);
    // The header's own floor is the smallest minimum, 80; each column's larger minimum is enforced
    // by keepMinimum.
    header->setMinimumSectionSize(*std::min_element(minimumWidths.begin(), minimumWidths.end()));
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int column = 0; column < static_cast<int>(idealWidths.size()); ++column) {
        header->setSectionResizeMode(column,
                                     column == sizeColumn ? QHeaderView::Fixed : QHeaderView::Interactive);
        header->resizeSection(column, idealWidths[static_cast<std::size_t>(column)]);
    }
    // Every header resize, by the user or by code, is checked against the column's minimum.
    connect(header, &QHeaderView::sectionResized, this,
            [this](int column, int, int width) { keepMinimum(column, width); });
    // A header starts out descending, and enabling sorting sorts by its indicator at once.
    header->setSortIndicator(nameColumn, Qt::AscendingOrder);
    setSortingEnabled(true);
}

std::set<std::string> FileList::selectedPaths() const {
    std::set<std::string> paths;
    // Each selected row gives one index in the name column; a row for which the model gives no
    // path is skipped.
    for (const QModelIndex& index : selectionModel()->selectedRows(nameColumn))
        if (auto path = files_->pathAt(index.row())) paths.insert(std::move(*path));
    return paths;
}

void FileList::keyboardSearch(const QString& search) {
    // Qt matches in the current index's column; names are what the user types.
    const QModelIndex current = currentIndex();
    // Moving only the current index to the name column, with NoUpdate, keeps the selection as it
    // is while the search runs on names.
    if (current.isValid() && current.column() != nameColumn)
        selectionModel()->setCurrentIndex(current.siblingAtColumn(nameColumn), QItemSelectionModel::NoUpdate);
    QTableView::keyboardSearch(search);
}

int FileList::narrowestWhole() const {
    // Example: 100 for the name, plus 115, 85 and 80 for the others, is 380, plus the scroll bar's
    // width and both frame edges.
    int columns = narrowestName;
    for (std::size_t column = 1; column < minimumWidths.size(); ++column)
        columns += minimumWidths[column];
    return columns + style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar()) +
           2 * frameWidth();
}

bool FileList::event(QEvent* event) {
    // A claimed shortcut check is reported as handled, so the key arrives later as a key press.
    if (FileKeys::claimsShortcut(*event, FileKeys::View::list)) return true;
    return QTableView::event(event);
}

void FileList::keyPressEvent(QKeyEvent* event) {
    const FileKeys::Request request = FileKeys::requestOf(*event, FileKeys::View::list);
    // Keys that ask for nothing go either through FileKeys::move, for movement and Select All, or
    // straight to the table.
    if (request == FileKeys::Request::none) {
        if (FileKeys::moves(*event))
            FileKeys::move(*event, *this, [&] { QTableView::keyPressEvent(event); });
        else
            QTableView::keyPressEvent(event);
        return;
    }
    // An accepted request key does not reach the parent widget.
    event->accept();
    emit keyRequested(request);
}

QModelIndex FileList::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    // Home and End go to the first and last entry; a table's own go to the first and last column
    // of the row, which a table of whole rows does not show.
    const int rows = model()->rowCount();
    // With no rows the table's own handling runs, which finds no row to move to. The current
    // column is kept so the current cell stays in the same column.
    if ((action == MoveHome || action == MoveEnd) && rows > 0) {
        const int column = currentIndex().isValid() ? currentIndex().column() : nameColumn;
        return model()->index(action == MoveHome ? 0 : rows - 1, column);
    }
    return QTableView::moveCursor(action, modifiers);
}

void FileList::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    // No ring is drawn without keyboard focus or without rows. Row 0 is ringed when there is no
    // current index.
    if (!hasFocus() || model()->rowCount() == 0) return;
    const int row = currentIndex().isValid() ? currentIndex().row() : 0;
    QPainter painter(viewport());
    // The ring spans the viewport's full width at the row's position and height, and it is told
    // whether that row is selected.
    FocusRing::paint(painter,
                     QRectF(0, rowViewportPosition(row), viewport()->width(), QTableView::rowHeight(row)), 4,
                     palette(), selectionModel()->isRowSelected(row, QModelIndex()));
}

// The ring goes round the whole row, of which the table repaints only the current cell.
void FileList::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    viewport()->update();
}

void FileList::mousePressEvent(QMouseEvent* event) {
    // The menu of a row that is not selected acts on that row alone and leaves the selection.
    if (event->button() == Qt::RightButton) {
        // Consuming the right press before the table sees it means the click neither selects nor
        // moves the current row; contextMenuEvent then decides which paths the menu is for.
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

void FileList::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    const auto path = index.isValid() ? files_->pathAt(index.row()) : std::nullopt;
    // Other buttons, and double-clicks outside any row or on a row without a path, keep the
    // table's default handling.
    if (event->button() != Qt::LeftButton || !path) {
        QTableView::mouseDoubleClickEvent(event);
        return;
    }
    event->accept();
    emit rowDoubleClicked(*path);
}

void FileList::contextMenuEvent(QContextMenuEvent* event) {
    const bool byMouse = event->reason() == QContextMenuEvent::Mouse;
    // A menu opened from the keyboard acts on the current row, not on whatever lies under the
    // mouse.
    const QModelIndex index = byMouse ? indexAt(event->pos()) : currentIndex();
    std::set<std::string> paths;
    // An invalid index, that is empty space, leaves paths empty, and the menu is still requested.
    if (auto path = index.isValid() ? files_->pathAt(index.row()) : std::nullopt) {
        if (selectionModel()->isRowSelected(index.row(), QModelIndex()))
            paths = selectedPaths();
        else
            paths = {std::move(*path)};
    }
    // A keyboard-opened menu on a row appears at the centre of the current cell; otherwise it
    // appears at the event's own position.
    const QPoint position = byMouse || !index.isValid() ? event->globalPos()
                                                        : viewport()->mapToGlobal(visualRect(index).center());
    event->accept();
    emit menuRequested(paths, position);
}

void FileList::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    fitColumns();
}

void FileList::fitColumns() {
    QHeaderView* header = horizontalHeader();
    // The flag is restored when the function returns, and it keeps keepMinimum from undoing these
    // resizes.
    const QScopedValueRollback<bool> fitting(fitting_, true);
    // Example: a viewport of 700 over columns totalling 655 leaves 45 to give; a total of 750
    // leaves -50 to take.
    int slack = viewport()->width() - header->length();
    const auto give = [&](int column, int limit) {
        const int width = header->sectionSize(column);
        // A column grows only up to the limit and shrinks only down to it, never past it. Example:
        // with slack -50, a name of 300 and a limit of 220, the change is -50 and the name becomes
        // 250.
        const int change = slack > 0 ? std::min(slack, std::max(0, limit - width))
                                     : -std::min(-slack, std::max(0, width - limit));
        if (change == 0) return;
        header->resizeSection(column, width + change);
        slack -= change;
    };
    const auto at = [](const std::array<int, 4>& widths, int column) {
        return widths[static_cast<std::size_t>(column)];
    };
    if (slack > 0) {
        // What a narrower table took back, in the reverse order; the rest to the name.
        for (const int column : {3, 1})
            give(column, at(idealWidths, column));
        // A limit of the whole viewport width lets the name take everything that remains.
        give(nameColumn, viewport()->width());
    } else {
        // The three columns shrink in turn to their minimums, and only then does the name go below
        // its own minimum, down to narrowestName.
        for (const int column : {nameColumn, 1, 3})
            give(column, at(minimumWidths, column));
        give(nameColumn, narrowestName);
    }
}

int FileList::nameMinimum() const {
    const QHeaderView* header = horizontalHeader();
    const int others = header->length() - header->sectionSize(nameColumn);
    // Example: a viewport of 600 with others totalling 315 leaves 285, clamped to 220; a viewport
    // of 400 leaves 85, raised to 100.
    return std::clamp(viewport()->width() - others, narrowestName,
                      minimumWidths[static_cast<std::size_t>(nameColumn)]);
}

void FileList::keepMinimum(int column, int width) {
    if (column < 0 || column >= static_cast<int>(minimumWidths.size())) return;
    // While fitting, widths below the minimum are intended (the name down to its narrowest) and
    // must stand.
    if (fitting_) return;
    const int minimum =
        column == nameColumn ? nameMinimum() : minimumWidths[static_cast<std::size_t>(column)];
    // The resize emits sectionResized again, now at the minimum, so this check then passes.
    if (width < minimum) horizontalHeader()->resizeSection(column, minimum);
}

} // namespace pylune
