#pragma once

#include "ui/browser/FileKeys.h"

#include <QPoint>
#include <QTableView>
#include <array>
#include <set>
#include <string>

namespace pylune {

class FileTableDelegate;
class FileTableModel;

// The file table of list mode, over a FileTableModel: rows of entries in display order,
// several selectable, the four columns at their widths and limits, a header click re-sorting.
// It turns what the user does into requests and leaves acting on them to its owner:
// - Space, Return and Enter ask to open, F2 to rename, Delete to delete (FileKeys); they are
//   handled here and always consumed (also against menu shortcuts), whether or not the owner
//   finds anything to do;
// - a double-click on a row asks to open that row (never Qt's `activated`);
// - a right-click leaves the selection as it is and asks for the menu of the clicked row, or of
//   the whole selection when that row is part of it; on empty space it asks with no paths.
// Typing letters selects the next entry whose name starts with them. While the table has the
// keyboard, the entry the keys act on is ringed (FocusRing).
class FileList : public QTableView {
    Q_OBJECT

public:
    static constexpr std::array<int, 4> minimumWidths{220, 115, 85, 80};
    static constexpr std::array<int, 4> idealWidths{340, 135, 85, 95};
    // How far the name gives way below its minimum, before any other column is cut off, in a
    // table too narrow for all four (the smallest window with the inspector open).
    static constexpr int narrowestName = 100;
    static constexpr int rowHeight = 24;

    explicit FileList(FileTableModel* files, QWidget* parent = nullptr);

    // The paths of the selected rows.
    std::set<std::string> selectedPaths() const;

    void keyboardSearch(const QString& search) override;
    // The width that shows every column whole, each at its smallest and the name at its
    // narrowest, beside the scroll bar.
    int narrowestWhole() const;

signals:
    void keyRequested(pylune::FileKeys::Request request);
    void rowDoubleClicked(const std::string& path);
    void menuRequested(const std::set<std::string>& paths, const QPoint& globalPosition);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void paintEvent(QPaintEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The name column takes the width the others leave. A narrower table takes width from
    // the name, then the date, then the kind, down to each one's minimum, and then from the
    // name again, down to the narrowest name; a wider one gives it back in the reverse order,
    // up to their ideal widths, and the rest to the name.
    void fitColumns();
    void keepMinimum(int column, int width);
    // The name's minimum now: its own, or less where the table has no room for it.
    int nameMinimum() const;

    FileTableModel* files_;
    FileTableDelegate* delegate_;
    bool fitting_ = false;
};

} // namespace pylune
