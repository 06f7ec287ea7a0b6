/*
 * Tests FileTableModel, both on its own and under real Qt views. Rows come from setFiles, and each
 * cell is read back through the model's roles: display, tone, path, subtitle, tooltip and icon.
 * The tests cover sorting by header clicks or sort(), selection kept across a re-sort, refreshes
 * that avoid a reset, and match() for typed letters. The last group sets setBackgroundOrdering(0),
 * so ordering happens off the calling thread and isOrdering() stays true until testing::runUntil
 * has let it finish. Each of those results must equal what a model that orders at once shows.
 */
#include "ui/browser/FileTableModel.h"

#include "harness/WidgetApplication.h"
#include "text/Unicode.h"
#include "ui/browser/FileTableDelegate.h"
#include "ui/style/Appearance.h"

#include <QApplication>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTextDocument>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace pylune {
namespace {

using Column = SortComparator::Column;
using Tone = Appearance::Tone;

// Every entry lives directly under /DCIM with its name as the last path part. The false marks it
// as a file, and the 7 is passed unchanged to every entry. The date is kept as the raw text the
// tests give, whether ISO with Z, space-separated, empty or unreadable.
RemoteFile cameraFile(std::string name, std::int64_t size, std::string date) {
    return RemoteFile(name, "/DCIM/" + name, size, false, 7, std::move(date));
}

// A folder has size 0 and a fixed date, so its rows differ from files only by kind and the folder
// flag.
RemoteFile cameraFolder(std::string name) {
    return RemoteFile(name, "/DCIM/" + name, 0, true, 7, "2026-10-05 10:00:00");
}

// Reads one cell as text, in the display role unless another role is asked for.
QString cell(const FileTableModel& model, int row, Column column, int role = Qt::DisplayRole) {
    return model.data(model.index(row, static_cast<int>(column)), role).toString();
}

// The texts one entry should show in each column. dateTone is the tone the date cell must report,
// secondary for a readable date and tertiary for none.
struct TextCase {
    RemoteFile entry;
    const char* date;
    const char* size;
    const char* kind;
    Tone dateTone;
};

TEST(FileTableModel, CellTexts) {
    // Worked cases: 1,500,000 bytes shows as "1.5 MB", 0 bytes as "Zero KB" and 1 as "1 byte". An
    // empty or unreadable date shows "—" in the tertiary tone. A name without an extension is a
    // "Document", and a folder's size is "—".
    const TextCase cases[] = {
        {cameraFile("IMG_1.JPG", 1'500'000, "2026-10-05T08:30:00Z"), "Oct 5, 2026", "1.5 MB", "JPG file",
         Tone::secondary},
        {cameraFile("notes", 512, "2024-02-29 23:00:00"), "Feb 29, 2024", "512 bytes", "Document",
         Tone::secondary},
        {cameraFile("empty.txt", 0, ""), "—", "Zero KB", "TXT file", Tone::tertiary},
        {cameraFile("odd.bin", 1, "yesterday"), "—", "1 byte", "BIN file", Tone::tertiary},
        {cameraFolder("Camera"), "Oct 5, 2026", "—", "Folder", Tone::secondary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.name);
        // A fresh model for each case, so no row from an earlier case is counted.
        FileTableModel model;
        model.setFiles({c.entry});
        ASSERT_EQ(model.rowCount(), 1);
        EXPECT_EQ(cell(model, 0, Column::name), QString::fromStdString(c.entry.name));
        EXPECT_EQ(cell(model, 0, Column::dateModified), QString::fromUtf8(c.date));
        EXPECT_EQ(cell(model, 0, Column::size), QString::fromUtf8(c.size));
        EXPECT_EQ(cell(model, 0, Column::kind), QString::fromUtf8(c.kind));
        // Section 1 is the date column, the second of Name, Date Modified, Size, Kind.
        EXPECT_EQ(model.data(model.index(0, 1), FileTableModel::ToneRole).toInt(),
                  static_cast<int>(c.dateTone));
        EXPECT_EQ(model.data(model.index(0, 0), FileTableModel::PathRole).toString(),
                  QString::fromStdString(c.entry.path));
        // Files and folders alike must carry an icon.
        EXPECT_FALSE(model.data(model.index(0, 0), Qt::DecorationRole).value<QIcon>().isNull());
    }
}

TEST(FileTableModel, DatesFollowTheUsersLocale) {
    const Date date{1791181800, 0}; // 2026-10-05T06:30:00Z
    // dateText takes the locale as an argument, so each country's own short month and order of
    // parts show: month first in the US, day first with a dotted abbreviation in Germany.
    EXPECT_EQ(FileTableModel::dateText(date, QLocale(QLocale::English, QLocale::UnitedStates)),
              "Oct 5, 2026");
    EXPECT_EQ(FileTableModel::dateText(date, QLocale(QLocale::German, QLocale::Germany)), "5. Okt. 2026");
    EXPECT_EQ(FileTableModel::dateText(date, QLocale(QLocale::English, QLocale::UnitedKingdom)),
              "5 Oct 2026");
}

// The first click on any column sorts ascending, which the header learns from
// InitialSortOrderRole.
TEST(FileTableModel, HeadersAndTheirFirstSortDirection) {
    FileTableModel model;
    const char* expected[] = {"Name", "Date Modified", "Size", "Kind"};
    for (int section = 0; section < FileTableModel::columns; ++section) {
        EXPECT_EQ(model.headerData(section, Qt::Horizontal).toString(), expected[section]);
        EXPECT_EQ(model.headerData(section, Qt::Horizontal, Qt::InitialSortOrderRole).toInt(),
                  Qt::AscendingOrder);
    }
}

// model.files() is in displayed order, so this is the column of names top to bottom.
std::vector<std::string> shownNames(const FileTableModel& model) {
    std::vector<std::string> names;
    for (const auto& f : model.files())
        names.push_back(f.name);
    return names;
}

TEST(FileTableModel, HeaderClicksSortRawValuesWithFoldersOnTop) {
    FileTableModel model;
    QTableView view;
    view.setModel(&model);
    // A header starts out descending; the model's initial order is ascending.
    view.horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    // Enabling sorting makes the view sort at once by the indicator, which is why the indicator is
    // set to ascending name first.
    view.setSortingEnabled(true);
    view.resize(800, 400);
    view.show();
    model.setFiles({cameraFile("b2", 10, ""), cameraFile("b10", 9, "2025-01-01T00:00:00Z"),
                    cameraFolder("Zed"), cameraFile("a", 100, "")});
    // Zed is a folder and stays on top. "b2" comes before "b10", so names compare by the value of
    // their digits, not character by character.
    EXPECT_EQ(shownNames(model), (std::vector<std::string>{"Zed", "a", "b2", "b10"}));

    // Clicks the middle of a column's header section, waiting past the double-click interval
    // first.
    const auto click = [&](Column column) {
        const int section = static_cast<int>(column);
        const auto* header = view.horizontalHeader();
        // Apart by more than a double-click, which a header does not take as a sort click.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                                 header->height() / 2),
                          QApplication::doubleClickInterval() + 50);
    };
    // Ascending by raw byte count: 9, 10, 100, with the folder still first.
    click(Column::size);
    EXPECT_EQ(shownNames(model), (std::vector<std::string>{"Zed", "b10", "b2", "a"}));
    // The second click on the same column turns it descending: 100, 10, 9.
    click(Column::size);
    EXPECT_EQ(shownNames(model), (std::vector<std::string>{"Zed", "a", "b2", "b10"}));
    // Ascending by date: the undated a and b2 come before b10, which is dated 2025.
    click(Column::dateModified);
    EXPECT_EQ(shownNames(model), (std::vector<std::string>{"Zed", "a", "b2", "b10"}));
    // sortOrder() lists keys newest first, so the clicked column leads and earlier keys only break
    // its ties.
    EXPECT_EQ(model.sortOrder().front().column, Column::dateModified);
    EXPECT_TRUE(model.sortOrder().front().ascending);
}

// Sizes 3, 1, 2 sorted ascending move a from row 0 to row 2. The selection must follow the entry,
// not stay on the row number.
TEST(FileTableModel, SelectionSurvivesAResort) {
    FileTableModel model;
    QTableView view;
    view.setModel(&model);
    model.setFiles({cameraFile("a", 3, ""), cameraFile("b", 1, ""), cameraFile("c", 2, "")});
    view.selectionModel()->select(model.index(model.rowOf("/DCIM/a"), 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    model.sort(static_cast<int>(Column::size), Qt::AscendingOrder);
    const auto rows = view.selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.front().data(FileTableModel::PathRole).toString(), "/DCIM/a");
    EXPECT_EQ(rows.front().row(), 2);
}

// Identical paths and values emit neither a reset nor a change. A changed size for the same paths
// gives exactly one dataChanged and no reset. A path that disappears resets the model, and rowOf
// then returns -1 for it.
TEST(FileTableModel, ARefreshWithTheSamePathsDoesNotReset) {
    FileTableModel model;
    model.setFiles({cameraFile("a", 3, ""), cameraFile("b", 1, "")});
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    model.setFiles({cameraFile("a", 3, ""), cameraFile("b", 1, "")});
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(changes.count(), 0);
    model.setFiles({cameraFile("a", 4, ""), cameraFile("b", 1, "")});
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(cell(model, 0, Column::size), "4 bytes");
    model.setFiles({cameraFile("a", 4, "")});
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model.rowOf("/DCIM/b"), -1);
}

// The display text is the raw name. The tooltip is rich text in which the name is escaped, so
// parsing it as HTML gives the original characters back.
TEST(FileTableModel, AHostileNameIsShownAsItsCharacters) {
    FileTableModel model;
    const std::string hostile = "<b>x</b>&amp;<img src=y>.jpg";
    model.setFiles({cameraFile(hostile, 1, "")});
    EXPECT_EQ(cell(model, 0, Column::name), QString::fromStdString(hostile));
    QTextDocument tooltip;
    tooltip.setHtml(cell(model, 0, Column::name, Qt::ToolTipRole));
    EXPECT_EQ(tooltip.toPlainText(), QString::fromStdString(hostile));
}

// The delegate must paint each column's text in the colour of that cell's ToneRole under the dark
// palette.
TEST(FileTableModel, TheDelegateDrawsEachCellInItsTone) {
    FileTableModel model;
    model.setFiles({cameraFile("a.txt", 1, "")});
    QTableView view;
    view.setModel(&model);
    // Derived only to make the protected initStyleOption callable from the test.
    struct Probe : FileTableDelegate {
        using FileTableDelegate::initStyleOption;
    };
    Probe probe;
    for (const auto column : {Column::name, Column::dateModified, Column::size}) {
        QStyleOptionViewItem option;
        option.palette = Appearance::palette(Appearance::Scheme::dark);
        probe.initStyleOption(&option, model.index(0, static_cast<int>(column)));
        const auto tone = static_cast<Tone>(
            model.index(0, static_cast<int>(column)).data(FileTableModel::ToneRole).toInt());
        EXPECT_EQ(option.palette.color(QPalette::Text),
                  Appearance::color(tone, Appearance::palette(Appearance::Scheme::dark)));
    }
}

// The model's own match must return exactly what QAbstractTableModel::match returns, for every
// prefix, start row and wrap flag. The names include a Kelvin sign, an umlaut, bytes that are not
// valid UTF-8 and CJK text. The typed texts include the empty one and one that matches nothing.
TEST(FileTableModel, TypedLettersFindTheRowsTheBaseSearchFinds) {
    FileTableModel model;
    model.setFiles({cameraFile("apple", 1, ""), cameraFile("Apricot", 1, ""), cameraFile("\u00c4pfel", 1, ""),
                    cameraFile("\u212aelvin.txt", 1, ""), cameraFile("kettle", 1, ""), cameraFile("b", 1, ""),
                    cameraFile(std::string("\xff\xfe-broken"), 1, ""), cameraFile("\u65e5\u672c.txt", 1, ""),
                    cameraFile("a", 1, "")});
    for (const char* typed : {"a", "ap", "AP", "apr", "k", "KEL", "b", "x", "\u00e4p", "", "apple pie"}) {
        for (int start = 0; start < model.rowCount(); ++start) {
            for (const auto flags :
                 {Qt::MatchFlags(Qt::MatchStartsWith | Qt::MatchWrap), Qt::MatchFlags(Qt::MatchStartsWith)}) {
                SCOPED_TRACE(std::string(typed) + " from row " + std::to_string(start) +
                             (flags.testFlag(Qt::MatchWrap) ? ", wrapping" : ""));
                const QModelIndex from = model.index(start, 0);
                const QString text = QString::fromUtf8(typed);
                EXPECT_EQ(model.match(from, Qt::DisplayRole, text, 1, flags),
                          model.QAbstractTableModel::match(from, Qt::DisplayRole, text, 1, flags));
            }
        }
    }
}

// --- Ordering in the background -----------------------------------------------------------

// Small folders whose entries sort differently by every column: folders among the files, names
// that differ in case, digits and accents, sizes and dates out of step with the names, an
// undated entry and a hidden one.
std::vector<std::vector<RemoteFile>> smallFolders() {
    // Two entries named b2.jpg differ only by size, so a sort by name alone leaves a tie for the
    // older keys to break.
    std::vector<RemoteFile> mixed{
        cameraFile("b2.jpg", 10, "2025-01-01T00:00:00Z"), cameraFolder("Zed"),
        cameraFile("B10.png", 9, "2024-03-03T10:00:00Z"), cameraFile("a", 100, ""),
        cameraFile("É.txt", 100, "2026-10-05 10:00:00"),  cameraFolder("alpha"),
        cameraFile(".hidden", 5, "2023-01-01T00:00:00Z"), cameraFile("e.TXT", 7, "2026-10-05T10:00:00Z"),
        cameraFile("b2.jpg", 11, "2025-01-01T00:00:00Z"),
    };
    std::vector<RemoteFile> camera;
    // 7 and 40 share no factor, so (i*7)%40 gives each number 0 to 39 exactly once. Every third
    // entry is an .MP4. Sizes fall in 0 to 10, so many of them tie, and dates run through nine
    // months.
    for (int i = 0; i < 40; ++i)
        camera.push_back(cameraFile("IMG_" + std::to_string((i * 7) % 40) + (i % 3 ? ".jpg" : ".MP4"),
                                    (i * 37) % 11, "2026-0" + std::to_string(1 + i % 9) + "-01T00:00:00Z"));
    // In turn an empty folder, a single entry, the mixed one and 40 camera files.
    return {{}, {cameraFile("only.txt", 1, "")}, mixed, camera};
}

std::vector<SortOrder> sortOrders() {
    // Each step stacks one more key on the order before it, so ties in later orders fall back to
    // earlier keys. That gives nine orders: the initial one, then ascending and descending for
    // each of four columns. Index 3 is size ascending.
    std::vector<SortOrder> orders{FileSorting::initialOrder()};
    for (const auto column : {Column::dateModified, Column::size, Column::kind, Column::name})
        for (const bool ascending : {true, false})
            orders.push_back(FileSorting::sortedBy(orders.back(), column, ascending));
    return orders;
}

// What the rows show: every cell's text and tone, the path and the grid's subtitle.
std::vector<std::vector<QString>> shownCells(const FileTableModel& model) {
    // Tones are compared as their numeric text, alongside the display text of every column, the
    // path and the subtitle.
    std::vector<std::vector<QString>> rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        std::vector<QString> cells;
        for (int column = 0; column < FileTableModel::columns; ++column) {
            const QModelIndex at = model.index(row, column);
            cells.push_back(at.data().toString());
            cells.push_back(at.data(FileTableModel::ToneRole).toString());
        }
        cells.push_back(model.index(row, 0).data(FileTableModel::PathRole).toString());
        cells.push_back(model.index(row, 0).data(FileTableModel::SubtitleRole).toString());
        rows.push_back(std::move(cells));
    }
    return rows;
}

// The entries whose names hold `search`, as the model would show them.
VisibleFiles matching(const std::shared_ptr<const RemoteListing>& listing, const std::string& search) {
    // Compares search keys on both sides, so the match ignores whatever searchKey folds. The kept
    // numbers are indexes into the listing, in listing order.
    auto shown = std::make_shared<std::vector<std::uint32_t>>();
    for (std::uint32_t i = 0; i < listing->size(); ++i)
        if (text::searchKey(listing->name(i)).find(text::searchKey(search)) != std::string::npos)
            shown->push_back(i);
    return VisibleFiles(listing, std::move(shown));
}

// 4 folders × 9 orders × 4 searches: each of the 144 combinations is ordered both ways and must
// show identical rows.
TEST(FileTableModel, RowsOrderedInTheBackgroundAreTheOnesOrderedAtOnce) {
    for (const auto& files : smallFolders()) {
        const auto listing = std::make_shared<const RemoteListing>(files);
        for (const auto& order : sortOrders()) {
            for (const std::string search : {"", "b", "img_1", "nothing"}) {
                SCOPED_TRACE(std::to_string(files.size()) + " entries, \"" + search + "\"");
                FileTableModel atOnce;
                atOnce.setSortOrder(order);
                atOnce.setFiles(matching(listing, search));
                // Without background ordering the rows are already in order when setFiles returns.
                ASSERT_FALSE(atOnce.isOrdering());

                FileTableModel inBackground;
                // With 0 passed, even the empty and one-entry folders are ordered in the
                // background, as isOrdering() is expected right after setFiles.
                inBackground.setBackgroundOrdering(0);
                inBackground.setSortOrder(order);
                inBackground.setFiles(matching(listing, search));
                EXPECT_TRUE(inBackground.isOrdering());
                // runUntil processes events until the condition holds, and fails the test if it
                // never does.
                ASSERT_TRUE(testing::runUntil([&] { return !inBackground.isOrdering(); }));
                EXPECT_EQ(shownCells(inBackground), shownCells(atOnce));
                EXPECT_EQ(inBackground.files(), atOnce.files());
            }
        }
    }
}

// Two listings and a sort change arrive before any order is ready. Only the last combination may
// ever be shown: one reset with the newer listing's 40 rows, and exactly one rowsOrdered.
TEST(FileTableModel, AnOrderForWhatHasBeenReplacedSinceIsDropped) {
    const auto folders = smallFolders();
    const auto older = std::make_shared<const RemoteListing>(folders[2]);
    const auto newer = std::make_shared<const RemoteListing>(folders[3]);
    FileTableModel expected;
    expected.setSortOrder(sortOrders()[3]);
    expected.setFiles(VisibleFiles::all(newer));

    FileTableModel model;
    model.setBackgroundOrdering(0);
    std::vector<std::size_t> shownCounts;
    QObject::connect(&model, &QAbstractItemModel::modelReset,
                     [&] { shownCounts.push_back(static_cast<std::size_t>(model.rowCount())); });
    QSignalSpy ordered(&model, &FileTableModel::rowsOrdered);
    // A listing, and a newer one and another sort order before the first has been ordered.
    model.setFiles(VisibleFiles::all(older));
    model.setFiles(VisibleFiles::all(newer));
    model.setSortOrder(sortOrders()[3]);
    ASSERT_TRUE(model.isOrdering());
    // Nothing was shown before, so the model stays empty until the first order it will keep has
    // arrived.
    EXPECT_EQ(model.rowCount(), 0) << "the rows stay as they were until their order is known";
    ASSERT_TRUE(testing::runUntil([&] { return !model.isOrdering(); }));
    // Lets any order still computing for the replaced listing finish and deliver its result. That
    // way, a late result that was wrongly applied would show up in the checks below.
    QThreadPool::globalInstance()->waitForDone();
    testing::drainEvents();
    EXPECT_EQ(shownCells(model), shownCells(expected));
    EXPECT_EQ(shownCounts, std::vector<std::size_t>{newer->size()}) << "the older listing never showed";
    EXPECT_EQ(ordered.count(), 1);
}

// A search that changes while an order is computing only filters that order when it arrives. The
// 40 rows and the selection stay untouched until then.
TEST(FileTableModel, ASearchWhileOrderingFiltersTheOrderThatArrives) {
    const auto listing = std::make_shared<const RemoteListing>(smallFolders()[3]);
    FileTableModel model;
    model.setBackgroundOrdering(0);
    model.setFiles(VisibleFiles::all(listing));
    ASSERT_TRUE(testing::runUntil([&] { return !model.isOrdering(); }));
    QTableView view;
    view.setModel(&model);
    // i = 19 gives (19*7)%40 = 13, and 19 % 3 = 1 makes it .jpg, so this entry exists.
    view.selectionModel()->select(model.index(model.rowOf("/DCIM/IMG_13.jpg"), 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);

    // A new order is under way: the rows and the selection stay, and a search meanwhile only
    // narrows what arrives.
    model.sort(static_cast<int>(Column::size), Qt::DescendingOrder);
    ASSERT_TRUE(model.isOrdering());
    EXPECT_EQ(model.rowCount(), 40);
    model.setFiles(matching(listing, "img_1"));
    EXPECT_EQ(model.rowCount(), 40);
    ASSERT_TRUE(testing::runUntil([&] { return !model.isOrdering(); }));

    FileTableModel expected;
    // The same stacked sort keys, ordered at once, are the reference.
    expected.setSortOrder(model.sortOrder());
    expected.setFiles(matching(listing, "img_1"));
    EXPECT_EQ(shownCells(model), shownCells(expected));

    // The same again without a search change: a re-sort keeps the selected row by its entry.
    model.setFiles(VisibleFiles::all(listing));
    model.sort(static_cast<int>(Column::name), Qt::AscendingOrder);
    ASSERT_TRUE(testing::runUntil([&] { return !model.isOrdering(); }));
    view.selectionModel()->select(model.index(model.rowOf("/DCIM/IMG_13.jpg"), 0),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // A re-sort by date descending must carry the selection from the name-ordered row to wherever
    // IMG_13.jpg now lands.
    model.sort(static_cast<int>(Column::dateModified), Qt::DescendingOrder);
    ASSERT_TRUE(testing::runUntil([&] { return !model.isOrdering(); }));
    const auto selected = view.selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.front().data(FileTableModel::PathRole).toString(), "/DCIM/IMG_13.jpg");
}

} // namespace
} // namespace pylune
