#pragma once

#include "device/RemoteFile.h"
#include "ui/browser/FileKeys.h"
#include "ui/browser/FileSorting.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QStackedLayout;

namespace pylune {

class AppModel;
class BusyOverlay;
class EmptyState;
class FileList;
class FileMenu;
class FileTableModel;
class IconGrid;

// The file browser: the entries of the folder on show, as an empty state, the table (list
// mode) or the icon grid (icon mode). How it binds to the model:
// - It owns no data. Its rows are the model's visible files in the sort order it keeps (for
//   as long as it lives; the window keeps the browser for its own lifetime), computed again on
//   every change of the listing, the search or the hidden-file switch. A long listing is put in
//   order in the background (FileTableModel): the rows on show stay until it is done.
// - The table and the grid share one FileTableModel and one selection. The selection is the
//   model's, by path: the table's own selection writes it, tiles and menus assign it, and every
//   change of it (or of the rows) is applied back, so it holds across re-sorts and refreshes.
// - What the user asks for becomes a model operation (open, preview, save, delete), or for a
//   rename the renameRequested signal, on which the window opens the naming sheet; the browser
//   never opens it itself.
// - A listing, or a delete, that keeps the model busy for a while shows over the browser that it
//   is under way (BusyOverlay: "Loading…", "Deleting…"); a transfer has its own shelf and a
//   connect its own screen.
class FileBrowser : public QWidget {
    Q_OBJECT

public:
    explicit FileBrowser(AppModel& model, QWidget* parent = nullptr);
    ~FileBrowser() override;

    const SortOrder& sortOrder() const;
    // Ignored when empty: a table always sorts by one of its columns.
    void setSortOrder(SortOrder order);
    // The display order, each row built as a record.
    std::vector<RemoteFile> sorted() const;

    FileList* fileList() const { return list_; }
    IconGrid* iconGrid() const { return grid_; }
    EmptyState* emptyState() const { return empty_; }
    BusyOverlay* busyOverlay() const { return busy_; }
    // The one of the three on show.
    QWidget* content() const;
    // The context menu open now, if any.
    FileMenu* openMenu() const;

signals:
    void renameRequested(const pylune::RemoteFile& file);
    void sortOrderChanged();

private:
    void reload();
    // The rows have changed: a new folder starts at the top, the selection and the content on
    // show follow.
    void rowsChanged();
    void chooseContent();
    void showWhatIsUnderWay();
    // The model's selection into the shared selection model.
    void applySelection();
    // The table's selection into the model's.
    void takeSelection();
    void answerKey(FileKeys::Request request);
    void selectAndOpen(const std::string& path);
    void toggleTile(const std::string& path, bool toggle);
    void requestRename();
    void showMenu(const std::set<std::string>& paths, const QPoint& globalPosition);

    AppModel& model_;
    FileTableModel* files_;
    QStackedLayout* pages_;
    EmptyState* empty_;
    FileList* list_;
    IconGrid* grid_;
    BusyOverlay* busy_;
    QPointer<FileMenu> menu_;
    bool applyingSelection_ = false;
    // The folder the rows belong to; a new one starts at the top.
    std::optional<std::uint32_t> shownStorage_;
    std::string shownPath_;
};

} // namespace pylune
