/*
 * Drives a FileBrowser shown in a fixture window against a fake phone, using mouse clicks, key
 * presses, context menus and direct model calls. It checks what the browser shows and what it asks
 * of the model. The Browser fixture rebuilds the window and a connected model on each open(),
 * records rename requests, and maps entry names to rows, tiles and points in the table and the
 * grid. Tests cover the choice between the empty state, the table and the grid, header sorting,
 * column widths, grid layout, selection kept by path, keyboard movement and focus rings, the busy
 * overlay, the keys each view consumes, double-clicks, context menus and names that contain
 * markup.
 */
#include "ui/browser/FileBrowser.h"

#include "ViewFixture.h"
#include "harness/Pixels.h"
#include "ui/browser/FileList.h"
#include "ui/browser/FileMenu.h"
#include "ui/browser/FileTableModel.h"
#include "ui/browser/IconGrid.h"
#include "ui/browser/IconGridDelegate.h"
#include "ui/style/Appearance.h"
#include "ui/style/PlainText.h"
#include "ui/widgets/BusyOverlay.h"
#include "ui/widgets/EmptyState.h"
#include "ui/widgets/Spinner.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTextDocument>
#include <QThreadPool>
#include <QToolTip>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pylune {
namespace {

using Column = SortComparator::Column;
using Paths = std::set<std::string>;
using testing::drainEvents;
using testing::runUntil;
using testing::similar;

// `browser` and `renames` are replaced on each open(), so a pointer taken before a later open()
// must not be used after it.
class Browser : public testing::ViewFixture {
protected:
    // Connects the model, then shows the browser filling the window.
    FileBrowser& open(bool demo = false, int width = 800, int height = 500) {
        // A second open in the same test first settles the earlier model, then drops the old
        // window together with its browser.
        if (window) settleModel();
        window.reset();
        connected(demo);
        auto& area = makeWindow(width, height);
        auto* layout = new QVBoxLayout(&area);
        layout->setContentsMargins(0, 0, 0, 0);
        browser = new FileBrowser(*model, &area);
        layout->addWidget(browser);
        // Collects rename requests for this browser alone; the connection goes when the browser is
        // destroyed.
        renames.clear();
        QObject::connect(browser, &FileBrowser::renameRequested,
                         [this](const RemoteFile& file) { renames.push_back(file); });
        showWindow();
        return *browser;
    }

    // A sample folder: two folders (one listed after the files), three files whose sizes, dates
    // and names sort differently, one of them undated.
    void sampleTree() {
        // Sizes 50, 10 and 900 with these dates put the three files in a different order by name,
        // by size and by date; file9.txt has an empty date.
        addFile("/Alpha.txt", 50, "2025-05-05T10:00:00Z");
        addFolder("/Beta");
        addFile("/file10.txt", 10, "2026-01-02T00:00:00Z");
        addFile("/file9.txt", 900, "");
        addFolder("/zeta");
    }

    FileList& list() const { return *browser->fileList(); }
    IconGrid& grid() const { return *browser->iconGrid(); }

    // Names in the browser's own sorted order, which the table's rows must match.
    std::vector<std::string> shownNames() const {
        std::vector<std::string> names;
        for (const auto& file : browser->sorted())
            names.push_back(file.name);
        return names;
    }
    // Names as the table model reports them in column 0, row by row, to check that the view
    // follows sorted().
    std::vector<std::string> tableNames() const {
        std::vector<std::string> names;
        for (int row = 0; row < list().model()->rowCount(); ++row)
            names.push_back(list().model()->index(row, 0).data().toString().toStdString());
        return names;
    }
    // Finds the name's row in sorted() and builds the table model's index at that row; tileCentre
    // passes the same index to the grid. An unknown name fails the test and returns an invalid
    // index.
    QModelIndex indexOf(const std::string& name) const {
        const auto& files = browser->sorted();
        for (std::size_t row = 0; row < files.size(); ++row)
            if (files[row].name == name) return list().model()->index(static_cast<int>(row), 0);
        ADD_FAILURE() << "no row " << name;
        return {};
    }
    QPoint rowCentre(const std::string& name) const { return list().visualRect(indexOf(name)).center(); }
    QPoint tileCentre(const std::string& name) const { return grid().visualRect(indexOf(name)).center(); }
    // Below the last row or tile.
    static QPoint emptySpace(QAbstractItemView& view) { return {40, view.viewport()->height() - 10}; }

    // Clicks the centre of the entry's name cell; Control and Shift reach the view as given.
    void clickRow(const std::string& name, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(list().viewport(), Qt::LeftButton, modifiers, rowCentre(name));
    }
    // The Column enumerator's value is used as the header section, and the click lands in the
    // middle of that section in viewport coordinates.
    void clickHeader(Column column) {
        QHeaderView* header = list().horizontalHeader();
        const int section = static_cast<int>(column);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                                 header->height() / 2));
    }
    // A right-click as a desktop delivers it: the press, then the menu event.
    static void rightClick(QAbstractItemView& view, const QPoint& position) {
        QTest::mousePress(view.viewport(), Qt::RightButton, {}, position);
        // Built by hand with both the viewport position and its global equivalent, so that the
        // menu event arrives between the press and the release.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, position, view.viewport()->mapToGlobal(position));
        QApplication::sendEvent(view.viewport(), &menu);
        QTest::mouseRelease(view.viewport(), Qt::RightButton, {}, position);
    }

    FileBrowser* browser = nullptr;
    std::vector<RemoteFile> renames;
};

// --- Content --------------------------------------------------------------------------------

enum class Shown { emptyFolder, noMatch, table, grid };

// The files are added at the root before opening. The hidden, icon and search settings are applied
// after opening, then the expected content is checked.
struct ContentCase {
    const char* name;
    std::vector<std::string> files;
    bool showHidden;
    bool iconView;
    std::string search;
    Shown shown;
};

TEST_F(Browser, ShowsTheEmptyStateTheTableOrTheGridOnEveryChange) {
    const ContentCase cases[] = {
        {"empty folder, list mode", {}, false, false, "", Shown::emptyFolder},
        {"empty folder, icon mode", {}, false, true, "", Shown::emptyFolder},
        {"only hidden entries", {"/.a", "/.b"}, false, false, "", Shown::emptyFolder},
        {"hidden entries shown", {"/.a"}, true, false, "", Shown::table},
        {"entries, list mode", {"/a.txt"}, false, false, "", Shown::table},
        {"entries, icon mode", {"/a.txt"}, false, true, "", Shown::grid},
        {"a match, icon mode", {"/a.txt"}, false, true, "A", Shown::grid},
        {"no match, icon mode", {"/a.txt"}, false, true, "zzz", Shown::noMatch},
        {"no match, list mode", {"/a.txt"}, false, false, "zzz", Shown::noMatch},
        {"no match in an empty folder", {}, false, false, "zzz", Shown::noMatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The phone tree is emptied and refilled before each open, so each case lists its own
        // files alone.
        phone->tree.clear();
        for (const auto& path : c.files)
            addFile(path);
        auto& shown = open();
        // Right after open, with the default settings, the table shows when the first file is not
        // hidden and the empty state shows otherwise. For example, {"/.a"} opens on the empty
        // state, and showHidden then turns it into the table.
        const bool listed = !c.files.empty() && !c.files.front().starts_with("/.");
        ASSERT_EQ(shown.content(), listed ? static_cast<QWidget*>(shown.fileList()) : shown.emptyState());
        // Each value the choice reads changes it at once.
        model->setShowHidden(c.showHidden);
        model->setIconView(c.iconView);
        model->setSearch(c.search);
        switch (c.shown) {
        case Shown::emptyFolder:
            EXPECT_EQ(shown.content(), shown.emptyState());
            EXPECT_EQ(shown.emptyState()->symbol(), "folder");
            EXPECT_EQ(shown.emptyState()->title(), "This folder is empty");
            EXPECT_EQ(shown.emptyState()->description(), "Drop files here to send them to your phone.");
            break;
        case Shown::noMatch:
            EXPECT_EQ(shown.content(), shown.emptyState());
            EXPECT_EQ(shown.emptyState()->symbol(), "magnifyingglass");
            EXPECT_EQ(shown.emptyState()->title(), "No matching files");
            EXPECT_EQ(shown.emptyState()->description(),
                      "Try another name. Search looks in the current folder.");
            break;
        case Shown::table:
            EXPECT_EQ(shown.content(), shown.fileList());
            break;
        case Shown::grid:
            EXPECT_EQ(shown.content(), shown.iconGrid());
            break;
        }
        // The chosen widget must also be visible, not merely current.
        EXPECT_TRUE(shown.content()->isVisible());
    }
}

// --- Sorting --------------------------------------------------------------------------------

struct SortCase {
    // The header sections clicked in turn; `order` is the expected display order, which is also
    // the table's row order.
    const char* name;
    std::vector<Column> clicks;
    std::vector<std::string> order;
};

TEST_F(Browser, HeaderClicksSortWithFoldersFirst) {
    // The folders Beta and zeta lead in every row, so only the three files change places. Size
    // ascending gives 10, 50, 900 (file10, Alpha, file9), and a second click on the same header
    // reverses it.
    const SortCase cases[] = {
        // Natural order: numbers by value, case ignored.
        {"initial order", {}, {"Beta", "zeta", "Alpha.txt", "file9.txt", "file10.txt"}},
        {"size, ascending", {Column::size}, {"Beta", "zeta", "file10.txt", "Alpha.txt", "file9.txt"}},
        {"size, descending",
         {Column::size, Column::size},
         {"Beta", "zeta", "file9.txt", "Alpha.txt", "file10.txt"}},
        // The raw date text: the undated entry first.
        {"date, ascending", {Column::dateModified}, {"Beta", "zeta", "file9.txt", "Alpha.txt", "file10.txt"}},
        {"date, descending",
         {Column::dateModified, Column::dateModified},
         {"Beta", "zeta", "file10.txt", "Alpha.txt", "file9.txt"}},
        // A first click on "Name" reverses the natural order.
        {"name, reversed", {Column::name}, {"zeta", "Beta", "file10.txt", "file9.txt", "Alpha.txt"}},
        // After another column, "Name" sorts by plain text: digit by digit, upper case first.
        {"size, then name",
         {Column::size, Column::name},
         {"Beta", "zeta", "Alpha.txt", "file10.txt", "file9.txt"}},
        // Equal kinds fall back to the earlier order.
        {"kind", {Column::kind}, {"Beta", "zeta", "Alpha.txt", "file9.txt", "file10.txt"}},
    };
    sampleTree();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new browser for each case, so every list of clicks starts from the initial order.
        open();
        // The model lists the folder "zeta" after the files.
        ASSERT_EQ(model->files().back().name, "zeta");
        for (const auto column : c.clicks)
            clickHeader(column);
        EXPECT_EQ(shownNames(), c.order);
        EXPECT_EQ(tableNames(), c.order);
        const QHeaderView* header = list().horizontalHeader();
        // The header's indicator shows the browser's first comparator, both its section and its
        // direction.
        EXPECT_EQ(header->sortIndicatorSection(), static_cast<int>(browser->sortOrder().front().column));
        EXPECT_EQ(header->sortIndicatorOrder() == Qt::AscendingOrder, browser->sortOrder().front().ascending);
    }
    // The undated entry shows a dash.
    EXPECT_EQ(list().model()->index(indexOf("file9.txt").row(), 1).data().toString(), "—");
}

TEST_F(Browser, KeepsItsSortOrderAcrossFoldersAndViewModes) {
    sampleTree();
    addFile("/Beta/small.txt", 1);
    addFile("/Beta/large.txt", 1'000);
    auto& shown = open();
    // A new browser starts in the initial order; the spy counts one change for each header click.
    EXPECT_EQ(shown.sortOrder(), FileSorting::initialOrder());
    QSignalSpy changes(&shown, &FileBrowser::sortOrderChanged);
    clickHeader(Column::size);
    clickHeader(Column::size);
    EXPECT_EQ(changes.count(), 2);
    const SortOrder order = shown.sortOrder();
    // Two clicks on Size leave a descending plain size comparison at the front.
    EXPECT_EQ(order.front(), (SortComparator{Column::size, SortComparator::Comparison::plain, false}));

    // In /Beta, descending size puts large.txt (1000) before small.txt (1).
    model->navigate("/Beta");
    settleModel();
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"large.txt", "small.txt"}));
    // Going back in icon mode keeps the order: the root shows by descending size, file9.txt (900)
    // first.
    model->setIconView(true);
    model->back();
    settleModel();
    EXPECT_EQ(shown.sortOrder(), order);
    EXPECT_EQ(shownNames(),
              (std::vector<std::string>{"Beta", "zeta", "file9.txt", "Alpha.txt", "file10.txt"}));

    // Set by the window, it shows in the header too.
    shown.setSortOrder(FileSorting::initialOrder());
    // The initial order shows in the header as section 0, ascending.
    EXPECT_EQ(list().horizontalHeader()->sortIndicatorSection(), 0);
    EXPECT_EQ(list().horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_EQ(shownNames(),
              (std::vector<std::string>{"Beta", "zeta", "Alpha.txt", "file9.txt", "file10.txt"}));
}

// --- Columns and tiles ----------------------------------------------------------------------

TEST_F(Browser, ColumnsKeepTheirWidthsAndLimits) {
    sampleTree();
    open(false, 800, 500);
    const QHeaderView* header = list().horizontalHeader();
    // Widths of the four sections in header order, the name first.
    const auto widths = [&] {
        return std::vector<int>{header->sectionSize(0), header->sectionSize(1), header->sectionSize(2),
                                header->sectionSize(3)};
    };
    // The name takes what the others leave.
    EXPECT_EQ(widths(), (std::vector<int>{list().viewport()->width() - 135 - 85 - 95, 135, 85, 95}));
    // Section 2 never resizes: it is 85 at every width checked here.
    EXPECT_EQ(header->sectionResizeMode(2), QHeaderView::Fixed);

    // At 420 wide, sections 1 and 3 drop to 115 and 80, the floors the drags below run into, and
    // section 2 stays at 85.
    window->resize(420, 500);
    drainEvents();
    // Too narrow for every minimum: the name gives way first, so that the others show whole,
    // and cannot be dragged narrower than that either.
    const int nameRoom = list().viewport()->width() - 115 - 85 - 80;
    // The name gets less than 220, the floor it keeps at 800 wide.
    ASSERT_LT(nameRoom, 220);
    EXPECT_EQ(widths(), (std::vector<int>{nameRoom, 115, 85, 80}));
    // A drag to 60 is undone, and the name stays at nameRoom.
    list().horizontalHeader()->resizeSection(0, 60);
    EXPECT_EQ(header->sectionSize(0), nameRoom);
    // Narrower still: the name stops at its narrowest, and the table scrolls.
    window->resize(300, 500);
    drainEvents();
    // At 300 wide the name stops at FileList::narrowestName, and the four sections together exceed
    // the viewport.
    EXPECT_EQ(widths(), (std::vector<int>{FileList::narrowestName, 115, 85, 80}));

    window->resize(800, 500);
    drainEvents();
    // Drags below a floor are clamped: 40 becomes 115, 10 becomes 80 and 100 on the name becomes
    // 220. A drag wider than the default, 300 on section 1, is kept.
    list().horizontalHeader()->resizeSection(1, 40);
    list().horizontalHeader()->resizeSection(3, 10);
    EXPECT_EQ(header->sectionSize(1), 115);
    EXPECT_EQ(header->sectionSize(3), 80);
    list().horizontalHeader()->resizeSection(0, 100);
    EXPECT_EQ(header->sectionSize(0), 220);
    list().horizontalHeader()->resizeSection(1, 300);
    EXPECT_EQ(header->sectionSize(1), 300);
}

TEST_F(Browser, GridColumnsFitTheWidthAndAreCentred) {
    // Fourteen tiles, enough to fill more than one row at most of the widths tried.
    for (int i = 0; i < 14; ++i)
        addFile("/photo" + std::to_string(i) + ".jpg");
    for (const int width : {300, 420, 640, 777, 1000, 1300}) {
        SCOPED_TRACE(width);
        open(false, width, 700);
        model->setIconView(true);
        drainEvents();
        std::vector<QRect> tiles;
        for (const auto& file : browser->sorted())
            tiles.push_back(grid().visualRect(indexOf(file.name)).translated(grid().viewport()->pos()));
        ASSERT_EQ(tiles.size(), 14u);
        const int tileWidth = tiles.front().width();
        EXPECT_GE(tileWidth, IconGridDelegate::minimumColumnWidth);
        EXPECT_LE(tileWidth, IconGridDelegate::maximumColumnWidth);
        // The first row begins gridPadding below the top.
        EXPECT_EQ(tiles.front().top(), IconGridDelegate::gridPadding);
        // Columns are counted as the tiles that share the first tile's top.
        std::size_t columns = 1;
        while (columns < tiles.size() && tiles[columns].top() == tiles.front().top())
            ++columns;
        for (std::size_t i = 1; i < columns; ++i)
            EXPECT_EQ(tiles[i].left() - tiles[i - 1].right() - 1, IconGridDelegate::columnSpacing);
        if (columns < tiles.size())
            EXPECT_EQ(tiles[columns].top() - tiles.front().bottom() - 1, IconGridDelegate::rowSpacing);
        // Centred in the width the scroll bar leaves, with the padding at least on each side.
        const int scrollBar =
            grid().style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid().verticalScrollBar());
        const int left = tiles.front().left();
        // The empty width to the right of the last column, leaving out the scroll bar's extent.
        const int right = grid().width() - scrollBar - (tiles[columns - 1].right() + 1);
        // The padding is required on both sides when the width holds one narrowest tile, the two
        // paddings and a scroll bar; below that, only the centring is checked.
        if (width >= IconGridDelegate::minimumColumnWidth + 2 * IconGridDelegate::gridPadding + scrollBar) {
            EXPECT_GE(left, IconGridDelegate::gridPadding);
            EXPECT_GE(right, IconGridDelegate::gridPadding);
        }
        // An odd leftover width can leave the two margins one pixel apart.
        EXPECT_LE(std::abs(left - right), 1);
        // As many columns as fit.
        const int count = static_cast<int>(columns);
        // One more column would not fit. For example, with 3 columns the width inside the padding
        // must be less than 4 narrowest tiles plus 3 gaps.
        EXPECT_LT(grid().width() - scrollBar - 2 * IconGridDelegate::gridPadding,
                  (count + 1) * IconGridDelegate::minimumColumnWidth +
                      count * IconGridDelegate::columnSpacing);
    }
}

// --- Selection ------------------------------------------------------------------------------

TEST_F(Browser, SelectionIsTheModelsByPathAcrossResortsAndRefreshes) {
    sampleTree();
    open();
    // A plain click replaces the selection and Control adds to it. Shift then extends from
    // file9.txt, the last row clicked, up to zeta, taking the three rows between them in display
    // order.
    clickRow("Alpha.txt");
    EXPECT_EQ(model->selection(), (Paths{"/Alpha.txt"}));
    clickRow("file9.txt", Qt::ControlModifier);
    EXPECT_EQ(model->selection(), (Paths{"/Alpha.txt", "/file9.txt"}));
    clickRow("zeta", Qt::ShiftModifier);
    EXPECT_EQ(model->selection(), (Paths{"/zeta", "/Alpha.txt", "/file9.txt"}));

    // A selection set on the model shows in the table by path.
    model->setSelection({"/zeta", "/file10.txt"});
    EXPECT_EQ(list().selectedPaths(), (Paths{"/zeta", "/file10.txt"}));

    // Re-sorting by size moves the rows, but the selection follows the paths.
    clickHeader(Column::size);
    EXPECT_EQ(list().selectedPaths(), (Paths{"/zeta", "/file10.txt"}));
    EXPECT_EQ(model->selection(), (Paths{"/zeta", "/file10.txt"}));

    // A refresh that brings a new entry lists the folder anew.
    addFile("/Gamma.txt", 5);
    run(model->refresh());
    // The refresh brings Gamma.txt, for six entries in all.
    ASSERT_EQ(browser->sorted().size(), 6u);
    EXPECT_EQ(list().selectedPaths(), (Paths{"/zeta", "/file10.txt"}));
    EXPECT_EQ(model->selection(), (Paths{"/zeta", "/file10.txt"}));

    // The grid shows the same selection.
    model->setIconView(true);
    // Gamma.txt arrived after the selection was set, so it stays unselected.
    EXPECT_TRUE(grid().selectionModel()->isSelected(indexOf("zeta")));
    EXPECT_TRUE(grid().selectionModel()->isSelected(indexOf("file10.txt")));
    EXPECT_FALSE(grid().selectionModel()->isSelected(indexOf("Gamma.txt")));
}

TEST_F(Browser, SelectionSearchAndScrollHoldWhileALongFolderIsOrderedInTheBackground) {
    // Sizes (i * 7919) % 1000 spread the 300 files over 0 to 999, so a size sort moves most rows:
    // i 1 gives 919 and i 2 gives 838.
    for (int i = 0; i < 300; ++i)
        addFile("/Big/IMG_" + std::to_string(i) + ".jpg", (i * 7919) % 1000);
    for (int i = 0; i < 150; ++i)
        addFile("/Other/doc" + std::to_string(i) + ".txt");
    open();
    auto& rows = *static_cast<FileTableModel*>(list().model());
    // Makes the table model order this listing in the background, which the isOrdering checks
    // below rely on.
    rows.setBackgroundOrdering(100);
    // What the browser shows the moment the listing arrives, before anything else has run.
    std::optional<bool> orderingOnArrival;
    QWidget* contentOnArrival = nullptr;
    // Records the state at the moment filesChanged fires, before the event loop runs anything
    // else.
    QObject::connect(model.get(), &AppModel::filesChanged, [&] {
        orderingOnArrival = rows.isOrdering();
        contentOnArrival = browser->content();
    });
    model->navigate("/Big");
    ASSERT_TRUE(runUntil([&] { return model->path() == "/Big" && !model->busy() && !rows.isOrdering(); }));
    EXPECT_EQ(orderingOnArrival, true);
    EXPECT_EQ(contentOnArrival, &list()) << "a folder being ordered is no empty folder";
    EXPECT_EQ(rows.rowCount(), 300);
    // Natural name order puts IMG_0 first.
    EXPECT_EQ(shownNames().front(), "IMG_0.jpg");

    // Scrolls so that the row for IMG_299 can be clicked.
    list().scrollToBottom();
    clickRow("IMG_299.jpg");
    clickRow("IMG_17.jpg", Qt::ControlModifier);
    const Paths selected{"/Big/IMG_299.jpg", "/Big/IMG_17.jpg"};
    ASSERT_EQ(model->selection(), selected);

    // Another sort order: the rows and the selection stay until it arrives, and after.
    list().sortByColumn(static_cast<int>(Column::size), Qt::AscendingOrder);
    ASSERT_TRUE(rows.isOrdering());
    // The old rows stay while the new order is worked out, IMG_0 still first.
    EXPECT_EQ(shownNames().front(), "IMG_0.jpg");
    EXPECT_EQ(list().selectedPaths(), selected);
    ASSERT_TRUE(runUntil([&] { return !rows.isOrdering(); }));
    EXPECT_EQ(list().selectedPaths(), selected);
    EXPECT_EQ(model->selection(), selected);
    // Only IMG_0 has size 0 (i * 7919 is a multiple of 1000 only at i 0 here), so it leads the
    // ascending size order.
    EXPECT_EQ(browser->sorted().front().size, 0);

    // A search typed while an order is under way narrows the order that arrives.
    list().sortByColumn(static_cast<int>(Column::size), Qt::DescendingOrder);
    // The lower-case search matches IMG_29 and IMG_290 to IMG_299, 11 names. Of the selection,
    // only IMG_299 is among them.
    model->setSearch("img_29");
    ASSERT_TRUE(rows.isOrdering());
    ASSERT_TRUE(runUntil([&] { return !rows.isOrdering(); }));
    EXPECT_EQ(rows.rowCount(), 11);
    EXPECT_EQ(list().selectedPaths(), Paths{"/Big/IMG_299.jpg"});
    const auto shown = browser->sorted();
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end(), [](const RemoteFile& a, const RemoteFile& b) {
        return a.size > b.size;
    })) << "the largest first";

    // Another folder while the one on show is still being ordered: its rows, from the top.
    model->setSearch("");
    list().sortByColumn(static_cast<int>(Column::name), Qt::AscendingOrder);
    ASSERT_TRUE(runUntil([&] { return !rows.isOrdering(); }));
    // Scrolls down so that the return to the top below can be seen.
    list().scrollToBottom();
    ASSERT_GT(list().verticalScrollBar()->value(), 0);
    // A size sort starts, and the folder changes while it still runs. The rows that land must
    // belong to /Other, and the view must start again at the top.
    list().sortByColumn(static_cast<int>(Column::size), Qt::AscendingOrder);
    ASSERT_TRUE(rows.isOrdering());
    model->navigate("/Other");
    ASSERT_TRUE(runUntil([&] { return model->path() == "/Other" && !model->busy() && !rows.isOrdering(); }));
    // Waits for all background work and delivers its queued results, so the checks below see the
    // final state.
    QThreadPool::globalInstance()->waitForDone();
    drainEvents();
    EXPECT_EQ(rows.rowCount(), 150);
    EXPECT_EQ(shownNames().front(), "doc0.txt") << "by size, then by name";
    EXPECT_EQ(list().verticalScrollBar()->value(), 0);
}

struct TileClick {
    // The tile clicked, or null for a click on empty space; control says whether Control is held,
    // and selection is the expected result.
    const char* tile; // nullptr: empty space
    bool control;
    Paths selection;
};

TEST_F(Browser, TileClicksSelectAndControlClicksToggle) {
    sampleTree();
    open();
    model->setIconView(true);
    drainEvents();
    // Control on a selected tile deselects it (Alpha.txt in the fourth step) and selects it again
    // on the next click. A plain click replaces the whole selection. A click on empty space, with
    // or without Control, leaves the selection as it was.
    const TileClick steps[] = {
        {"Alpha.txt", false, {"/Alpha.txt"}},
        {"file9.txt", true, {"/Alpha.txt", "/file9.txt"}},
        {"Beta", true, {"/Alpha.txt", "/file9.txt", "/Beta"}},
        {"Alpha.txt", true, {"/file9.txt", "/Beta"}},
        {"Alpha.txt", true, {"/Alpha.txt", "/file9.txt", "/Beta"}},
        {"file9.txt", false, {"/file9.txt"}},
        {nullptr, false, {"/file9.txt"}},
        {nullptr, true, {"/file9.txt"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.tile ? step.tile : "empty space");
        const QPoint at = step.tile ? tileCentre(step.tile) : emptySpace(grid());
        QTest::mouseClick(grid().viewport(), Qt::LeftButton,
                          step.control ? Qt::ControlModifier : Qt::NoModifier, at);
        EXPECT_EQ(model->selection(), step.selection);
        // The rows that the grid's own selection model holds, mapped through sorted() to paths,
        // must match the model's selection.
        Paths painted;
        for (const auto& index : grid().selectionModel()->selectedRows())
            painted.insert(browser->sorted()[static_cast<std::size_t>(index.row())].path);
        EXPECT_EQ(painted, step.selection);
    }
    // The keys go on from the tile last clicked.
    grid().setFocus();
    QTest::keyClick(&grid(), Qt::Key_Right);
    EXPECT_EQ(model->selection(), (Paths{"/file10.txt"}));
}

// One key press and the selection expected after it.
struct MoveStep {
    const char* what;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    Paths selection;
    // In a grid of one row, the key that does in it what `key` does in the list.
    Qt::Key gridKey = Qt::Key_unknown;
    // The key comes with nothing selected.
    bool fromNothing = false;
};

// The list and the grid move through the entries alike; the grid goes on from row to row in
// reading order. The display order: Beta, zeta, Alpha.txt, file9.txt, file10.txt; a grid two
// tiles wide holds Beta and zeta, then Alpha.txt and file9.txt, then file10.txt.
TEST_F(Browser, TheListAndTheGridMoveThroughTheEntriesByKeys) {
    const Paths everything{"/Beta", "/zeta", "/Alpha.txt", "/file9.txt", "/file10.txt"};
    // From a folder just opened, the keys on its first entry and nothing selected.
    const std::vector<MoveStep> throughTheList{
        {"Home, where the keys already are, selects the first entry", Qt::Key_Home, {}, {"/Beta"}},
        {"so does the first arrow", Qt::Key_Down, {}, {"/Beta"}, Qt::Key_Right, true},
        {"the next arrow the second", Qt::Key_Down, {}, {"/zeta"}, Qt::Key_Right},
        {"End the last", Qt::Key_End, {}, {"/file10.txt"}},
        {"Home the first", Qt::Key_Home, {}, {"/Beta"}},
        {"Shift+End the whole run", Qt::Key_End, Qt::ShiftModifier, everything},
        {"an arrow one again", Qt::Key_Up, {}, {"/file9.txt"}, Qt::Key_Left},
        {"Shift and an arrow extend it",
         Qt::Key_Up,
         Qt::ShiftModifier,
         {"/Alpha.txt", "/file9.txt"},
         Qt::Key_Left},
        {"Select All", Qt::Key_A, Qt::ControlModifier, everything},
    };
    // A separate run, because it needs the keys' first press in a folder just opened.
    const std::vector<MoveStep> extendingAtOnce{
        {"Shift and an arrow take the first entry and the next",
         Qt::Key_Down,
         Qt::ShiftModifier,
         {"/Beta", "/zeta"},
         Qt::Key_Right},
    };
    // With Beta selected.
    const std::vector<MoveStep> throughRows{
        {"Right moves along the row", Qt::Key_Right, {}, {"/zeta"}},
        {"Down to the row below", Qt::Key_Down, {}, {"/file9.txt"}},
        {"Left along it", Qt::Key_Left, {}, {"/Alpha.txt"}},
        {"Shift+Up: every tile between, in reading order",
         Qt::Key_Up,
         Qt::ShiftModifier,
         {"/Beta", "/zeta", "/Alpha.txt"}},
        {"Shift+Down back to the start", Qt::Key_Down, Qt::ShiftModifier, {"/Alpha.txt"}},
        {"Shift+Down past it", Qt::Key_Down, Qt::ShiftModifier, {"/Alpha.txt", "/file9.txt", "/file10.txt"}},
    };
    enum class View { list, gridOfOneRow, gridTwoWide };
    // Each run refers to one of the step lists above, which live for the whole test.
    const struct {
        const char* what;
        View shown;
        const std::vector<MoveStep>& steps;
    } runs[] = {
        {"list", View::list, throughTheList},
        {"list", View::list, extendingAtOnce},
        {"a grid of one row", View::gridOfOneRow, throughTheList},
        {"a grid of one row", View::gridOfOneRow, extendingAtOnce},
        {"a grid two tiles wide", View::gridTwoWide, throughRows},
    };
    sampleTree();
    for (const auto& run : runs) {
        SCOPED_TRACE(run.what);
        // Two columns: the padding, two of the narrowest tiles and the gap between them, and room
        // for a scroll bar.
        const int width = run.shown == View::gridTwoWide
                              ? 2 * IconGridDelegate::gridPadding + 2 * IconGridDelegate::minimumColumnWidth +
                                    IconGridDelegate::columnSpacing + 40
                              : 800;
        open(false, width, 600);
        const bool inGrid = run.shown != View::list;
        model->setIconView(inGrid);
        drainEvents();
        QAbstractItemView& view = inGrid ? static_cast<QAbstractItemView&>(grid()) : list();
        view.setFocus();
        ASSERT_TRUE(view.hasFocus());
        // The two-wide runs start with Beta selected, as throughRows expects.
        if (run.shown == View::gridTwoWide) model->setSelection({"/Beta"});
        for (const auto& step : run.steps) {
            SCOPED_TRACE(step.what);
            // In a one-row grid, a step with a gridKey presses that key instead (Down becomes
            // Right); Home, End and Control+A are pressed as they are.
            const bool oneRow = run.shown == View::gridOfOneRow && step.gridKey != Qt::Key_unknown;
            // Clears the selection before the press, for the step that must start from nothing.
            if (step.fromNothing) model->setSelection({});
            QTest::keyClick(&view, oneRow ? step.gridKey : step.key, step.modifiers);
            EXPECT_EQ(model->selection(), step.selection);
        }
    }
}

// A selection the model makes of one entry (the one just renamed or made) is where the keys go
// on from, in view; with nothing selected the first arrow selects the entry the keys are on.
TEST_F(Browser, TheKeysGoOnFromTheEntryTheModelSelected) {
    // Sixty files, file100 to file159, in a view 300 high, so file150 lies below the first screen.
    for (int index = 0; index < 60; ++index)
        addFile("/file" + std::to_string(100 + index) + ".txt");
    for (const bool inGrid : {false, true}) {
        SCOPED_TRACE(inGrid ? "grid" : "list");
        open(false, 800, 300);
        model->setIconView(inGrid);
        drainEvents();
        QAbstractItemView& view = inGrid ? static_cast<QAbstractItemView&>(grid()) : list();
        view.setFocus();
        model->setSelection({"/file150.txt"});
        drainEvents();
        EXPECT_TRUE(view.viewport()->rect().intersects(view.visualRect(indexOf("file150.txt"))))
            << "scrolled into view";
        // The next entry along from file150: Down in the list, Right in the grid.
        QTest::keyClick(&view, inGrid ? Qt::Key_Right : Qt::Key_Down);
        EXPECT_EQ(model->selection(), (Paths{"/file151.txt"}));
        model->setSelection({});
        // Down in both views: with nothing selected it selects the entry the keys are on and does
        // not move on.
        QTest::keyClick(&view, Qt::Key_Down);
        EXPECT_EQ(model->selection(), (Paths{"/file151.txt"})) << "where the keys were";
    }
}

// --- Where the keyboard is -------------------------------------------------------------------

// The entry the keys act on is ringed while its view has the keyboard: in the accent colour, or
// in the highlighted text's colour inside a selected row's accent.
TEST_F(Browser, TheEntryTheKeysActOnIsRingedWhileTheViewHasTheKeyboard) {
    sampleTree();
    for (const bool inGrid : {false, true}) {
        SCOPED_TRACE(inGrid ? "grid" : "list");
        open();
        model->setIconView(inGrid);
        drainEvents();
        QAbstractItemView& view = inGrid ? static_cast<QAbstractItemView&>(grid()) : list();
        const QColor accent = Appearance::color(Appearance::Tone::accent, view.palette());
        // The left edge of the entry's row or tile, half way down.
        const auto edge = [&](const std::string& name, int inset) {
            const QRect area = inGrid
                                   ? view.visualRect(indexOf(name))
                                   : QRect(0, view.visualRect(indexOf(name)).top(), view.viewport()->width(),
                                           view.visualRect(indexOf(name)).height());
            // Grabs the viewport anew at each call, so the sample shows the latest paint.
            return view.viewport()->grab().toImage().pixelColor(area.left() + inset, area.center().y());
        };
        view.setFocus();
        drainEvents();
        ASSERT_TRUE(view.hasFocus());
        EXPECT_TRUE(similar(edge("Beta", 1), accent)) << "the first entry, before any key";
        // The first press selects Beta, where the keys already are, and the second moves on to
        // zeta.
        const Qt::Key next = inGrid ? Qt::Key_Right : Qt::Key_Down;
        QTest::keyClick(&view, next);
        QTest::keyClick(&view, next);
        drainEvents();
        EXPECT_FALSE(similar(edge("Beta", 1), accent));
        if (inGrid) {
            EXPECT_TRUE(similar(edge("zeta", 1), accent));
        } else {
            // In the list zeta is selected. Two pixels in, the ring shows in the highlighted
            // text's colour, and at the very edge the selection's highlight colour lies outside
            // the ring.
            EXPECT_TRUE(
                similar(edge("zeta", 2), view.palette().color(QPalette::Active, QPalette::HighlightedText)))
                << "inside the selected row's accent";
            EXPECT_TRUE(
                similar(edge("zeta", 0), view.palette().color(QPalette::Active, QPalette::Highlight)));
        }
        // Takes the keyboard away; the same pixel must then lose the ring's colour.
        view.clearFocus();
        drainEvents();
        ASSERT_FALSE(view.hasFocus());
        EXPECT_FALSE(
            similar(edge("zeta", inGrid ? 1 : 2),
                    inGrid ? accent : view.palette().color(QPalette::Active, QPalette::HighlightedText)))
            << "no ring without the keyboard";
    }
}

// --- What is under way ----------------------------------------------------------------------

// A listing or a delete that keeps the model busy shows over the browser, once it has lasted a
// while; a transfer does not (it has its shelf).
TEST_F(Browser, ALongListingOrDeleteShowsThatItIsUnderWay) {
    sampleTree();
    open();
    BusyOverlay& overlay = *browser->busyOverlay();
    // Clears all hangs and lets each waiting call succeed, looping over a copy so that calls which
    // change phone->waiting do not disturb the loop; it then settles the model.
    const auto release = [this] {
        phone->hangs.clear();
        for (const auto& waiting : std::vector(phone->waiting))
            waiting->succeed();
        settleModel();
    };
    // Waits until the overlay is visible and shows exactly this text.
    const auto shows = [&](const QString& text) {
        return runUntil([&] { return overlay.isVisible() && overlay.text() == text; });
    };

    phone->hangs.insert("Walk");
    model->navigate("/Beta");
    // Busy is set at once, but the overlay shows only after a while, so the first check finds it
    // hidden.
    EXPECT_TRUE(overlay.isBusy());
    EXPECT_FALSE(overlay.isVisible()) << "not at once";
    ASSERT_TRUE(shows("Loading…"));
    EXPECT_EQ(overlay.geometry(), browser->rect()) << "over the whole browser";
    EXPECT_TRUE(overlay.spinner()->isSpinning());
    release();
    EXPECT_FALSE(overlay.isVisible());
    EXPECT_FALSE(overlay.isBusy());

    // A delete, from the check of the phone on, then the listing after it.
    model->back();
    settleModel();
    model->setSelection({"/Alpha.txt"});
    model->deleteSelection();
    // Deleting asks first. With FetchDeviceInfo hanging, answer 1 goes on with the delete and
    // keeps it under way.
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    phone->hangs = {"FetchDeviceInfo"};
    dialogs.alerts[0].answer(1);
    ASSERT_TRUE(shows("Deleting…"));
    // Letting the device-info call through while Walk now hangs moves the overlay on to the
    // listing after the delete.
    phone->hangs = {"Walk"};
    for (const auto& waiting : std::vector(phone->waiting))
        waiting->succeed();
    ASSERT_TRUE(shows("Loading…"));
    release();
    EXPECT_FALSE(overlay.isVisible());
    EXPECT_FALSE(phone->tree.contains("/Alpha.txt"));

    // A transfer's shelf says what it does.
    testing::makeFile(local / "a.txt", "a");
    phone->hangs.insert("UploadFiles");
    model->enqueueUpload({local / "a.txt"});
    // While the upload hangs, the overlay stays idle.
    ASSERT_TRUE(runUntil([&] { return phone->isWaiting(); }));
    EXPECT_FALSE(overlay.isBusy());
    release();
}

// --- Keys -----------------------------------------------------------------------------------

enum class Effect { none, opensFolder, previewsFile, rename, asksToDelete };

// A key, the selection set before it, and what the key should lead to.
struct KeyCase {
    const char* name;
    Qt::Key key;
    Paths selection;
    Effect effect;
};

// Return and Enter open as in this platform's file managers, and F2 renames; Space and Delete
// are the list's alone. Each key a view answers is consumed there, also when it finds nothing to
// do; every other key reaches the window.
TEST_F(Browser, TheListAndTheGridAnswerTheirKeysAndConsumeThem) {
    // Each key acts on exactly one selected entry and does nothing with two or none; Delete alone
    // acts on any non-empty selection.
    const KeyCase listCases[] = {
        {"Space opens the one selected folder", Qt::Key_Space, {"/Beta"}, Effect::opensFolder},
        {"Space with two selected", Qt::Key_Space, {"/Beta", "/zeta"}, Effect::none},
        {"Space with nothing selected", Qt::Key_Space, {}, Effect::none},
        {"Return enters the one selected folder", Qt::Key_Return, {"/Beta"}, Effect::opensFolder},
        {"Enter enters the one selected folder", Qt::Key_Enter, {"/zeta"}, Effect::opensFolder},
        {"Return previews the one selected file", Qt::Key_Return, {"/Alpha.txt"}, Effect::previewsFile},
        {"Return with two selected", Qt::Key_Return, {"/Alpha.txt", "/file9.txt"}, Effect::none},
        {"Return with nothing selected", Qt::Key_Return, {}, Effect::none},
        {"F2 asks to rename the one selected", Qt::Key_F2, {"/Alpha.txt"}, Effect::rename},
        {"F2 with two selected", Qt::Key_F2, {"/Alpha.txt", "/Beta"}, Effect::none},
        {"Delete asks about the selection", Qt::Key_Delete, {"/Alpha.txt", "/zeta"}, Effect::asksToDelete},
        {"Delete with nothing selected", Qt::Key_Delete, {}, Effect::none},
    };
    const KeyCase gridCases[] = {
        {"Return enters the one selected folder", Qt::Key_Return, {"/Beta"}, Effect::opensFolder},
        {"Enter previews the one selected file", Qt::Key_Enter, {"/file9.txt"}, Effect::previewsFile},
        {"Return with two selected", Qt::Key_Return, {"/Beta", "/zeta"}, Effect::none},
        {"F2 asks to rename the one selected", Qt::Key_F2, {"/Beta"}, Effect::rename},
        {"F2 with two selected", Qt::Key_F2, {"/Alpha.txt", "/Beta"}, Effect::none},
    };
    const std::vector<Qt::Key> gridKeys{Qt::Key_Return, Qt::Key_Enter, Qt::Key_F2};
    // Each view with its cases, the keys it consumes, and the keys that must get through to the
    // window.
    const struct {
        const char* view;
        std::vector<KeyCase> cases;
        // The keys the view answers; the others are some of the list's and one of no view's.
        std::vector<Qt::Key> answered;
        std::vector<Qt::Key> passed;
    } views[] = {
        {"list",
         {std::begin(listCases), std::end(listCases)},
         {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_F2, Qt::Key_Delete},
         {Qt::Key_F5}},
        {"grid",
         {std::begin(gridCases), std::end(gridCases)},
         gridKeys,
         {Qt::Key_Space, Qt::Key_Delete, Qt::Key_F5}},
    };
    sampleTree();
    for (const auto& view : views) {
        for (const auto& c : view.cases) {
            SCOPED_TRACE(std::string(view.view) + ": " + c.name);
            dialogs.alerts.clear();
            // A new browser for each case, with the alerts of the previous case cleared.
            open();
            const bool inGrid = std::string(view.view) == "grid";
            model->setIconView(inGrid);
            drainEvents();
            QAbstractItemView& shown = inGrid ? static_cast<QAbstractItemView&>(grid()) : list();
            // The grid has the keyboard once a tile is clicked.
            if (inGrid) {
                // Focus is cleared first so that the click on Alpha.txt gives the grid the
                // keyboard; the selection that click makes is replaced below.
                grid().clearFocus();
                QTest::mouseClick(grid().viewport(), Qt::LeftButton, {}, tileCentre("Alpha.txt"));
            } else {
                list().setFocus();
            }
            ASSERT_TRUE(shown.hasFocus());
            // Window shortcuts on the same keys: none that the view answers may see the key.
            std::map<Qt::Key, int> stolen;
            for (const auto key :
                 {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Delete, Qt::Key_F2, Qt::Key_F5}) {
                // One window-owned action per key, each counting its triggers in stolen, so a key
                // the view consumes leaves its count at 0.
                auto* action = new QAction(window.get());
                action->setShortcut(key);
                window->addAction(action);
                QObject::connect(action, &QAction::triggered, [&stolen, key] { ++stolen[key]; });
            }
            model->setSelection(c.selection);
            const auto calls = phone->calls.size();
            QTest::keyClick(&shown, c.key);
            EXPECT_EQ(stolen[c.key], 0);
            EXPECT_EQ(renames.size(), c.effect == Effect::rename ? 1u : 0u);
            if (c.effect == Effect::rename) EXPECT_EQ(renames.front().path, *c.selection.begin());
            EXPECT_EQ(dialogs.alerts.size(), c.effect == Effect::asksToDelete ? 1u : 0u);
            // The one Delete case with a selection has two entries, hence two items.
            if (c.effect == Effect::asksToDelete)
                EXPECT_EQ(dialogs.alerts.front().request.message, "Delete 2 items?");
            // A file opens in the preview: a download queued for it.
            const bool previews = c.effect == Effect::previewsFile;
            EXPECT_EQ(model->jobs().size(), previews ? 1u : 0u);
            if (previews && !model->jobs().empty()) EXPECT_TRUE(model->jobs().front().opensPreview);
            settleModel();
            // Opening a folder moves to it; every other effect leaves the path at the root.
            EXPECT_EQ(model->path(), c.effect == Effect::opensFolder ? *c.selection.begin() : "/");
            // The effects that only ask, or do nothing, make no phone call.
            if (c.effect == Effect::none || c.effect == Effect::rename || c.effect == Effect::asksToDelete)
                EXPECT_EQ(phone->calls.size(), calls);
            // The controls: the keys this view leaves alone reach the window.
            model->setSelection({});
            for (const auto key : view.passed) {
                QTest::keyClick(&shown, key);
                EXPECT_EQ(stolen[key], 1) << QKeySequence(key).toString().toStdString();
            }
            for (const auto key : view.answered)
                EXPECT_EQ(stolen[key], 0) << QKeySequence(key).toString().toStdString();
        }
    }
}

TEST_F(Browser, TypingSelectsByNamePrefix) {
    sampleTree();
    addFile("/Report.pdf");
    open();
    clickRow("file10.txt");
    // Even when the size cell was clicked, letters search the names.
    QTest::mouseClick(list().viewport(), Qt::LeftButton, {},
                      list().visualRect(indexOf("file10.txt").siblingAtColumn(2)).center());
    // Report.pdf is the one name that starts with "re" when case is ignored.
    QTest::keyClicks(&list(), "re");
    EXPECT_EQ(model->selection(), (Paths{"/Report.pdf"}));
}

TEST_F(Browser, F2AsksNothingWhereNothingMayChange) {
    // Demo mode; its tree holds "Read me.txt", and in either view F2 must not request a rename.
    open(true);
    model->setSelection({"/Read me.txt"});
    QTest::keyClick(&list(), Qt::Key_F2);
    EXPECT_TRUE(renames.empty());
    model->setIconView(true);
    drainEvents();
    grid().setFocus();
    QTest::keyClick(&grid(), Qt::Key_F2);
    EXPECT_TRUE(renames.empty());
}

// --- Double-clicks --------------------------------------------------------------------------

TEST_F(Browser, DoubleClickOnARowSelectsItAndOpensIt) {
    sampleTree();
    addFile("/zeta/inner.txt");
    open();
    model->setSelection({"/Alpha.txt", "/file9.txt"});
    // The double-click replaces the two-entry selection with the row clicked.
    QTest::mouseDClick(list().viewport(), Qt::LeftButton, {}, rowCentre("file9.txt"));
    // A file opens in the preview: a download queued for it.
    EXPECT_EQ(model->selection(), (Paths{"/file9.txt"}));
    ASSERT_EQ(model->jobs().size(), 1u);
    EXPECT_TRUE(model->jobs().front().opensPreview);
    settleModel();

    // A double-click on a folder's row opens the folder.
    QTest::mouseDClick(list().viewport(), Qt::LeftButton, {}, rowCentre("zeta"));
    settleModel();
    EXPECT_EQ(model->path(), "/zeta");
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"inner.txt"}));

    // On empty space nothing opens.
    model->setSelection({"/zeta/inner.txt"});
    const auto calls = phone->calls.size();
    QTest::mouseDClick(list().viewport(), Qt::LeftButton, {}, emptySpace(list()));
    settleModel();
    EXPECT_EQ(model->path(), "/zeta");
    EXPECT_EQ(phone->calls.size(), calls);
    // The preview job queued earlier is still the only one.
    EXPECT_EQ(model->jobs().size(), 1u);
}

TEST_F(Browser, DoubleClickOnAFolderTileWhileBusyOnlySelectsIt) {
    sampleTree();
    addFile("/zeta/inner.txt");
    open();
    model->setIconView(true);
    drainEvents();
    // A hanging Walk keeps the model busy on the way to /Beta. The double-click must then select
    // zeta but start no Walk and leave the path at the root.
    phone->hangs.insert("Walk");
    model->navigate("/Beta");
    ASSERT_TRUE(model->busy());
    const auto walks = phone->count("Walk");
    QTest::mouseDClick(grid().viewport(), Qt::LeftButton, {}, tileCentre("zeta"));
    EXPECT_EQ(model->selection(), (Paths{"/zeta"}));
    EXPECT_EQ(phone->count("Walk"), walks);
    EXPECT_EQ(model->path(), "/");
    phone->hangs.clear();
    // Stops the hanging transport so that the next open starts idle.
    model->service().transport().stop();
    settleModel();

    // When idle, the same double-click opens the folder.
    open();
    model->setIconView(true);
    drainEvents();
    QTest::mouseDClick(grid().viewport(), Qt::LeftButton, {}, tileCentre("zeta"));
    settleModel();
    EXPECT_EQ(model->path(), "/zeta");
}

// --- Context menus --------------------------------------------------------------------------

struct MenuState {
    const char* first;
    // Whether open, save, rename and delete are enabled, with the label that the first entry must
    // carry.
    bool open, save, rename, remove;
};

// Five actions: open first, a separator third, and save, rename and delete found through their own
// accessors. The open entry's label and each action's enabled state come from state.
void expectMenu(const FileMenu* menu, const MenuState& state) {
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 5);
    EXPECT_EQ(menu->actions()[0], menu->openAction());
    EXPECT_EQ(menu->openAction()->text(), state.first);
    EXPECT_EQ(menu->saveAction()->text(), "Save to Computer…");
    EXPECT_TRUE(menu->actions()[2]->isSeparator());
    EXPECT_EQ(menu->renameAction()->text(), "Rename…");
    EXPECT_EQ(menu->deleteAction()->text(), "Delete…");
    EXPECT_EQ(menu->openAction()->isEnabled(), state.open);
    EXPECT_EQ(menu->saveAction()->isEnabled(), state.save);
    EXPECT_EQ(menu->renameAction()->isEnabled(), state.rename);
    EXPECT_EQ(menu->deleteAction()->isEnabled(), state.remove);
}

struct TableMenuCase {
    const char* name;
    Paths selection;
    const char* clicked; // nullptr: empty space
    std::optional<MenuState> menu;
    // paths is the set the menu must act on; a null menu means no menu opens.
    Paths paths;
};

TEST_F(Browser, TableMenuActsOnTheClickedRowOrTheSelection) {
    // A click on a selected row acts on the whole selection, a click outside it on that row alone.
    // Open and rename are enabled only when one path is targeted.
    const TableMenuCase cases[] = {
        {"empty space", {"/Alpha.txt"}, nullptr, std::nullopt, {}},
        {"one of three selected rows",
         {"/Alpha.txt", "/file9.txt", "/file10.txt"},
         "file9.txt",
         MenuState{"Preview", false, true, false, true},
         {"/Alpha.txt", "/file9.txt", "/file10.txt"}},
        {"a row outside the selection",
         {"/Alpha.txt"},
         "zeta",
         MenuState{"Open", true, true, true, true},
         {"/zeta"}},
        // The target is the first of the paths in the model's listing, where the file comes
        // before the folder that the table shows first.
        {"a folder and a file",
         {"/zeta", "/Alpha.txt"},
         "zeta",
         MenuState{"Preview", false, true, false, true},
         {"/zeta", "/Alpha.txt"}},
        {"the one selected file",
         {"/file10.txt"},
         "file10.txt",
         MenuState{"Preview", true, true, true, true},
         {"/file10.txt"}},
    };
    sampleTree();
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model->setSelection(c.selection);
        rightClick(list(), c.clicked ? rowCentre(c.clicked) : emptySpace(list()));
        // The right-click itself leaves the selection alone.
        EXPECT_EQ(model->selection(), c.selection);
        // Empty space opens no menu.
        if (!c.menu) {
            EXPECT_EQ(browser->openMenu(), nullptr);
            continue;
        }
        expectMenu(browser->openMenu(), *c.menu);
        EXPECT_EQ(browser->openMenu()->paths(), c.paths);
        EXPECT_TRUE(browser->openMenu()->isVisible());
        // Closing the menu clears openMenu once its events have been delivered.
        browser->openMenu()->close();
        drainEvents();
        EXPECT_EQ(browser->openMenu(), nullptr);
    }
}

TEST_F(Browser, MenuItemsSelectTheirPathsAndCallTheModel) {
    sampleTree();
    addFile("/zeta/inner.txt");
    open();
    model->setSelection({"/Alpha.txt", "/file9.txt", "/file10.txt"});
    rightClick(list(), rowCentre("file10.txt"));
    // The menu came up on a selected row, so delete asks about all three entries.
    browser->openMenu()->deleteAction()->trigger();
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts.front().request.message, "Delete 3 items?");

    model->setSelection({"/Alpha.txt"});
    rightClick(list(), rowCentre("file9.txt"));
    // file9.txt was outside the selection, so save first selects it alone.
    browser->openMenu()->saveAction()->trigger();
    EXPECT_EQ(model->selection(), (Paths{"/file9.txt"}));
    ASSERT_EQ(dialogs.panels.size(), 1u);
    EXPECT_EQ(dialogs.panels.front().request.title, "Save to your computer");

    // Rename asks the window and leaves the selection.
    model->setSelection({"/Alpha.txt"});
    rightClick(list(), rowCentre("file10.txt"));
    browser->openMenu()->renameAction()->trigger();
    ASSERT_EQ(renames.size(), 1u);
    EXPECT_EQ(renames.front().path, "/file10.txt");
    EXPECT_EQ(model->selection(), (Paths{"/Alpha.txt"}));

    // The open entry on a folder's menu moves into that folder.
    rightClick(list(), rowCentre("zeta"));
    browser->openMenu()->openAction()->trigger();
    settleModel();
    EXPECT_EQ(model->path(), "/zeta");
}

TEST_F(Browser, TileMenuActsOnItsTile) {
    sampleTree();
    open();
    model->setIconView(true);
    drainEvents();
    model->setSelection({"/Alpha.txt", "/file9.txt"});
    // On a tile the menu acts on that tile alone, even when the tile is part of a wider selection.
    rightClick(grid(), tileCentre("Alpha.txt"));
    EXPECT_EQ(model->selection(), (Paths{"/Alpha.txt", "/file9.txt"}));
    expectMenu(browser->openMenu(), {"Preview", true, true, true, true});
    EXPECT_EQ(browser->openMenu()->paths(), (Paths{"/Alpha.txt"}));
    browser->openMenu()->renameAction()->trigger();
    ASSERT_EQ(renames.size(), 1u);
    EXPECT_EQ(renames.front().path, "/Alpha.txt");
    EXPECT_EQ(model->selection(), (Paths{"/Alpha.txt", "/file9.txt"}));

    rightClick(grid(), tileCentre("Beta"));
    expectMenu(browser->openMenu(), {"Open", true, true, true, true});
    // Unlike rename, delete selects its tile first, and its question names the one entry.
    browser->openMenu()->deleteAction()->trigger();
    EXPECT_EQ(model->selection(), (Paths{"/Beta"}));
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts.front().request.message, "Delete “Beta”?");

    // No menu for the space between tiles.
    browser->openMenu()->close();
    drainEvents();
    rightClick(grid(), emptySpace(grid()));
    EXPECT_EQ(browser->openMenu(), nullptr);
}

TEST_F(Browser, MenusInDemoModeAndWhileBusy) {
    // In demo mode, open is the one entry enabled, for files and folders and in both views.
    open(true);
    model->setSelection({"/Read me.txt"});
    rightClick(list(), rowCentre("Read me.txt"));
    expectMenu(browser->openMenu(), {"Preview", true, false, false, false});
    rightClick(list(), rowCentre("DCIM"));
    expectMenu(browser->openMenu(), {"Open", true, false, false, false});
    model->setIconView(true);
    drainEvents();
    rightClick(grid(), tileCentre("Read me.txt"));
    expectMenu(browser->openMenu(), {"Preview", true, false, false, false});

    sampleTree();
    open();
    // While a listing hangs, open, rename and delete are off and save stays on.
    phone->hangs.insert("Walk");
    model->navigate("/Beta");
    ASSERT_TRUE(model->busy());
    rightClick(list(), rowCentre("zeta"));
    expectMenu(browser->openMenu(), {"Open", false, true, false, false});
    model->setIconView(true);
    drainEvents();
    rightClick(grid(), tileCentre("Alpha.txt"));
    expectMenu(browser->openMenu(), {"Preview", false, true, false, false});
    phone->hangs.clear();
    model->service().transport().stop();
}

// --- Phone texts ----------------------------------------------------------------------------

QString plainTextOf(const QString& html) {
    // Renders the html through QTextDocument and returns its plain text, so an escaped name comes
    // back as its own characters.
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

// Hides any earlier tip so that stale text is not read back, sends a ToolTip help event at the
// position, and reads what QToolTip then shows.
QString toolTipAt(QAbstractItemView& view, const QPoint& position) {
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, position, view.viewport()->mapToGlobal(position));
    QApplication::sendEvent(view.viewport(), &help);
    return QToolTip::text();
}

TEST_F(Browser, AHostileNameShowsAsTheCharactersItIs) {
    // Markup and an entity; a phone name cannot hold the "/" of a closing tag.
    const std::string hostile = "<b>x<b>&amp;y.jpg";
    // 1234 bytes with no date; the size shows as "1 KB" below.
    addFile("/" + hostile, 1'234, "");
    open();
    const QString name = QString::fromStdString(hostile);
    const QModelIndex index = indexOf(hostile);
    // The display role gives the name exactly as it is stored.
    EXPECT_EQ(index.data().toString(), name);
    EXPECT_EQ(plainTextOf(toolTipAt(list(), rowCentre(hostile))), name);

    model->setIconView(true);
    drainEvents();
    // Joined together, the grid's name lines give back the whole name, with no character lost when
    // it wraps to the column width less 20.
    EXPECT_EQ(IconGridDelegate::nameLines(index.data().toString(), Appearance::font(12),
                                          grid().tiles()->columnWidth() - 20)
                  .join(QString()),
              name);
    // Read out as one element: the name, then the size under it.
    EXPECT_EQ(index.data(Qt::AccessibleDescriptionRole).toString(), "1 KB");
    const QString tip = toolTipAt(grid(), tileCentre(hostile));
    EXPECT_FALSE(tip.isEmpty());
    EXPECT_EQ(plainTextOf(tip), name);
    // Hides the tip so that it does not stay up after the test.
    QToolTip::hideText();
}

} // namespace
} // namespace pylune
