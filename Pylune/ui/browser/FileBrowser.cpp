/*
 * Shows the model's visible files as a table, an icon grid or an empty-state page, with a busy
 * overlay on top. Both views share one selection model, and the model's selection leads:
 * applySelection writes it into the views, takeSelection writes the user's changes back, and a
 * flag keeps the two from echoing. Model changes reload the rows or choose the page again. Once
 * rows are in their new order, rowsChanged scrolls a new folder to the top, then updates the
 * selection, the page and the overlay. Keys, clicks and menus end in model operations or a
 * renameRequested signal.
 */
#include "ui/browser/FileBrowser.h"

#include "model/AppModel.h"
#include "ui/browser/FileList.h"
#include "ui/browser/FileMenu.h"
#include "ui/browser/FileTableModel.h"
#include "ui/browser/IconGrid.h"
#include "ui/widgets/BusyOverlay.h"
#include "ui/widgets/EmptyState.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QStackedLayout>
#include <algorithm>

namespace pylune {

FileBrowser::FileBrowser(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , files_(new FileTableModel(this))
    , pages_(new QStackedLayout(this))
    , empty_(new EmptyState(this))
    , list_(new FileList(files_, this))
    , grid_(new IconGrid(files_, this))
    , busy_(new BusyOverlay(this)) {
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    // The grid uses the list's selection model, so a selection made in either view shows in both
    // and one handler reports it.
    grid_->setSelectionModel(list_->selectionModel());
    pages_->setContentsMargins(0, 0, 0, 0);
    // Page order: the empty state, the list, then the grid.
    pages_->addWidget(empty_);
    pages_->addWidget(list_);
    pages_->addWidget(grid_);

    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { takeSelection(); });
    connect(files_, &FileTableModel::sortOrderChanged, this, &FileBrowser::sortOrderChanged);
    // Rows count only once the table model has put them in order; see rowsChanged.
    connect(files_, &FileTableModel::rowsOrdered, this, &FileBrowser::rowsChanged);

    connect(list_, &FileList::keyRequested, this, &FileBrowser::answerKey);
    connect(list_, &FileList::rowDoubleClicked, this, &FileBrowser::selectAndOpen);
    connect(list_, &FileList::menuRequested, this, &FileBrowser::showMenu);
    connect(grid_, &IconGrid::keyRequested, this, &FileBrowser::answerKey);
    connect(grid_, &IconGrid::tileClicked, this, &FileBrowser::toggleTile);
    connect(grid_, &IconGrid::tileDoubleClicked, this, &FileBrowser::selectAndOpen);
    connect(grid_, &IconGrid::tileMenuRequested, this,
            [this](const std::string& path, const QPoint& position) { showMenu({path}, position); });

    connect(&model_, &AppModel::filesChanged, this, &FileBrowser::reload);
    connect(&model_, &AppModel::searchChanged, this, &FileBrowser::reload);
    connect(&model_, &AppModel::showHiddenChanged, this, &FileBrowser::reload);
    connect(&model_, &AppModel::iconViewChanged, this, &FileBrowser::chooseContent);
    connect(&model_, &AppModel::selectionChanged, this, &FileBrowser::applySelection);
    for (auto signal : {&AppModel::busyChanged, &AppModel::activeJobIDChanged, &AppModel::connectingChanged,
                        &AppModel::loadingFolderChanged, &AppModel::deletingChanged})
        connect(&model_, signal, this, &FileBrowser::showWhatIsUnderWay);
    reload();
}

FileBrowser::~FileBrowser() = default;

const SortOrder& FileBrowser::sortOrder() const {
    return files_->sortOrder();
}

void FileBrowser::setSortOrder(SortOrder order) {
    // An empty order is ignored, so the header always has a first comparator to show.
    if (order.empty()) return;
    const SortComparator first = order.front();
    files_->setSortOrder(std::move(order));
    // The header shows the first comparator; setting it sorts by what is already first.
    list_->horizontalHeader()->setSortIndicator(static_cast<int>(first.column),
                                                first.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

std::vector<RemoteFile> FileBrowser::sorted() const {
    return files_->files();
}

QWidget* FileBrowser::content() const {
    return pages_->currentWidget();
}

FileMenu* FileBrowser::openMenu() const {
    return menu_;
}

void FileBrowser::reload() {
    // rowsChanged settles the views now, and again when the table model signals rowsOrdered.
    files_->setFiles(model_.visibleFiles());
    rowsChanged();
}

void FileBrowser::rowsChanged() {
    // Until the rows have the new order, they are the old ones.
    if (!files_->isOrdering() && (model_.storageID() != shownStorage_ || model_.path() != shownPath_)) {
        // Records the folder on show, so the views scroll to the top once for each new storage or
        // folder, not on each refresh of the same one.
        shownStorage_ = model_.storageID();
        shownPath_ = model_.path();
        list_->scrollToTop();
        grid_->scrollToTop();
    }
    applySelection();
    chooseContent();
    showWhatIsUnderWay();
}

void FileBrowser::showWhatIsUnderWay() {
    // Busy for a model operation other than a transfer job or a connection attempt, or while the
    // rows are being ordered.
    const bool operation = model_.busy() && !model_.activeJobID() && !model_.connecting();
    busy_->setBusy(operation || files_->isOrdering());
    // Deleting wins over loading when both are under way; with neither, the text is empty.
    if (model_.deleting())
        busy_->setText(QStringLiteral("Deleting…"));
    else if (model_.loadingFolder() || files_->isOrdering())
        busy_->setText(QStringLiteral("Loading…"));
    else
        busy_->setText({});
}

void FileBrowser::chooseContent() {
    // A folder being put in order is not empty, whatever was on show before it.
    if (files_->rowCount() == 0 && !files_->isOrdering()) {
        if (model_.search().empty())
            empty_->setContent("folder", QStringLiteral("This folder is empty"),
                               QStringLiteral("Drop files here to send them to your phone."));
        else
            empty_->setContent("magnifyingglass", QStringLiteral("No matching files"),
                               QStringLiteral("Try another name. Search looks in the current folder."));
        pages_->setCurrentWidget(empty_);
    } else {
        // The grid is cast to QWidget so both arms of the conditional have one type.
        pages_->setCurrentWidget(model_.iconView() ? static_cast<QWidget*>(grid_) : list_);
    }
}

void FileBrowser::applySelection() {
    std::vector<int> rows;
    for (const auto& path : model_.selection())
        if (const int row = files_->rowOf(path); row >= 0) rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    // What the table has just written comes back unchanged; leaving it alone keeps a selection
    // the user is still dragging out.
    std::vector<int> shown;
    for (const QModelIndex& index : list_->selectionModel()->selectedRows())
        shown.push_back(index.row());
    std::sort(shown.begin(), shown.end());
    if (shown == rows) return;
    // Runs of neighbouring rows as one range each: a selection of thousands stays small.
    QItemSelection selection;
    // E.g. rows {2, 3, 4, 7} become two ranges, 2–4 and 7–7, each from the first to the last
    // column.
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t end = i + 1;
        while (end < rows.size() && rows[end] == rows[end - 1] + 1)
            ++end;
        selection.select(files_->index(rows[i], 0),
                         files_->index(rows[end - 1], FileTableModel::columns - 1));
        i = end;
    }
    // The flag makes takeSelection ignore the selectionChanged this select emits, so the model is
    // not written back while it is being shown.
    applyingSelection_ = true;
    list_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    applyingSelection_ = false;
    // One entry chosen for the user (a tile clicked, the entry just renamed or made) is where
    // the keys go on from, scrolled into view.
    if (rows.size() == 1 && list_->currentIndex().row() != rows.front())
        list_->selectionModel()->setCurrentIndex(files_->index(rows.front(), 0),
                                                 QItemSelectionModel::NoUpdate);
}

void FileBrowser::takeSelection() {
    if (applyingSelection_) return;
    model_.setSelection(list_->selectedPaths());
}

void FileBrowser::selectAndOpen(const std::string& path) {
    // Opening acts on the selection, so the double-clicked entry is made the only selected one
    // first.
    model_.setSelection({path});
    model_.openSelection();
}

void FileBrowser::toggleTile(const std::string& path, bool toggle) {
    if (!toggle) {
        model_.setSelection({path});
        return;
    }
    std::set<std::string> selection = model_.selection();
    // erase returns 0 when the path was not selected, and it is then added; a toggle click flips
    // one entry and keeps the rest.
    if (!selection.erase(path)) selection.insert(path);
    model_.setSelection(std::move(selection));
}

void FileBrowser::answerKey(FileKeys::Request request) {
    switch (request) {
    case FileKeys::Request::open:
        model_.openSelection();
        break;
    case FileKeys::Request::rename:
        requestRename();
        break;
    case FileKeys::Request::remove:
        model_.deleteSelection();
        break;
    case FileKeys::Request::none:
        break;
    }
}

void FileBrowser::requestRename() {
    // Nothing is asked for when the model refuses changes, or unless exactly one entry is
    // selected.
    if (!model_.canMutate()) return;
    const std::vector<RemoteFile> selected = model_.selectedFiles();
    if (selected.size() == 1) emit renameRequested(selected.front());
}

void FileBrowser::showMenu(const std::set<std::string>& paths, const QPoint& globalPosition) {
    // One menu at a time: the previous one is closed before a new one opens.
    if (menu_) menu_->close();
    FileMenu* menu = FileMenu::create(model_, paths, this);
    // When FileMenu::create gives no menu, nothing is shown.
    if (menu == nullptr) return;
    connect(menu, &FileMenu::renameRequested, this, &FileBrowser::renameRequested);
    // Deleted once the chosen item has run (the menu hides before its action triggers).
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    menu_ = menu;
    // popup shows the menu at the global position and returns without waiting.
    menu->popup(globalPosition);
}

} // namespace pylune
