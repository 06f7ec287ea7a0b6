#pragma once

#include "ui/browser/FileKeys.h"

#include <QListView>
#include <QPersistentModelIndex>
#include <QPoint>
#include <optional>
#include <string>

namespace pylune {

class FileTableModel;
class IconGridDelegate;

// The icon grid of icon mode, over the same FileTableModel as the table: tiles painted by
// IconGridDelegate (no widget per tile), as many columns as fit, each 125 to 150 wide, 18
// between columns and 22 between rows, the columns centred with at least 24 of padding
// around them. A tile's whole rectangle takes its clicks, which become requests for the owner:
// a click asks to select that tile (with Control held, to toggle it), a double-click to open
// it, a right-click for its menu. Clicks on empty space do nothing. A click gives the grid the
// keyboard: Return and Enter ask to open, F2 to rename (FileKeys), consumed as the list consumes
// them; the arrows, Home, End and the page keys move through the tiles in reading order as the
// list moves through its rows (Shift extends the selection from the tile last clicked or
// moved to, over every tile between), Select All selects every tile; every other key passes.
// While the grid has the keyboard, the tile the keys act on is ringed (FocusRing).
class IconGrid : public QListView {
    Q_OBJECT

public:
    explicit IconGrid(FileTableModel* files, QWidget* parent = nullptr);

    IconGridDelegate* tiles() const { return tiles_; }

    void keyboardSearch(const QString&) override {}

signals:
    void keyRequested(pylune::FileKeys::Request request);
    void tileClicked(const std::string& path, bool toggle);
    void tileDoubleClicked(const std::string& path);
    void tileMenuRequested(const std::string& path, const QPoint& globalPosition);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Column width, grid cells and the margins that centre the columns, for the width now.
    void layOut();
    std::optional<std::string> pathAt(const QPoint& position) const;

    FileTableModel* files_;
    IconGridDelegate* tiles_;
    // Where a selection that Shift extends starts.
    QPersistentModelIndex anchor_;
};

} // namespace pylune
