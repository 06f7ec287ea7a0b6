#include "ui/browser/FileTableModel.h"

#include "harness/WidgetApplication.h"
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
#include <gtest/gtest.h>

namespace pylune {
namespace {

using Column = SortComparator::Column;
using Tone = Appearance::Tone;

RemoteFile file(std::string name, std::int64_t size, std::string date) {
    return RemoteFile(name, "/DCIM/" + name, size, false, 7, std::move(date));
}

RemoteFile folder(std::string name) {
    return RemoteFile(name, "/DCIM/" + name, 0, true, 7, "2026-10-05 10:00:00");
}

QString cell(const FileTableModel& model, int row, Column column, int role = Qt::DisplayRole) {
    return model.data(model.index(row, static_cast<int>(column)), role).toString();
}

struct TextCase {
    RemoteFile entry;
    const char* date;
    const char* size;
    const char* kind;
    Tone dateTone;
};

TEST(FileTableModel, CellTexts) {
    const TextCase cases[] = {
        {file("IMG_1.JPG", 1'500'000, "2026-10-05T08:30:00Z"), "Oct 5, 2026", "1.5 MB", "JPG file",
         Tone::secondary},
        {file("notes", 512, "2024-02-29 23:00:00"), "Feb 29, 2024", "512 bytes", "Document", Tone::secondary},
        {file("empty.txt", 0, ""), "—", "Zero KB", "TXT file", Tone::tertiary},
        {file("odd.bin", 1, "yesterday"), "—", "1 byte", "BIN file", Tone::tertiary},
        {folder("Camera"), "Oct 5, 2026", "—", "Folder", Tone::secondary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.name);
        FileTableModel model;
        model.setFiles({c.entry});
        ASSERT_EQ(model.rowCount(), 1);
        EXPECT_EQ(cell(model, 0, Column::name), QString::fromStdString(c.entry.name));
        EXPECT_EQ(cell(model, 0, Column::dateModified), QString::fromUtf8(c.date));
        EXPECT_EQ(cell(model, 0, Column::size), QString::fromUtf8(c.size));
        EXPECT_EQ(cell(model, 0, Column::kind), QString::fromUtf8(c.kind));
        EXPECT_EQ(model.data(model.index(0, 1), FileTableModel::ToneRole).toInt(),
                  static_cast<int>(c.dateTone));
        EXPECT_EQ(model.data(model.index(0, 0), FileTableModel::PathRole).toString(),
                  QString::fromStdString(c.entry.path));
        EXPECT_FALSE(model.data(model.index(0, 0), Qt::DecorationRole).value<QIcon>().isNull());
    }
}

TEST(FileTableModel, DatesFollowTheUsersLocale) {
    const Date date{1791181800, 0}; // 2026-10-05T06:30:00Z
    EXPECT_EQ(FileTableModel::dateText(date, QLocale(QLocale::English, QLocale::UnitedStates)),
              "Oct 5, 2026");
    EXPECT_EQ(FileTableModel::dateText(date, QLocale(QLocale::German, QLocale::Germany)), "5. Okt. 2026");
    EXPECT_EQ(FileTableModel::dateText(date, QLocale(QLocale::English, QLocale::UnitedKingdom)),
              "5 Oct 2026");
}

TEST(FileTableModel, HeadersAndTheirFirstSortDirection) {
    FileTableModel model;
    const char* expected[] = {"Name", "Date Modified", "Size", "Kind"};
    for (int section = 0; section < FileTableModel::columns; ++section) {
        EXPECT_EQ(model.headerData(section, Qt::Horizontal).toString(), expected[section]);
        EXPECT_EQ(model.headerData(section, Qt::Horizontal, Qt::InitialSortOrderRole).toInt(),
                  Qt::AscendingOrder);
    }
}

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
    view.setSortingEnabled(true);
    view.resize(800, 400);
    view.show();
    model.setFiles(
        {file("b2", 10, ""), file("b10", 9, "2025-01-01T00:00:00Z"), folder("Zed"), file("a", 100, "")});
    EXPECT_EQ(shownNames(model), (std::vector<std::string>{"Zed", "a", "b2", "b10"}));

    const auto click = [&](Column column) {
        const int section = static_cast<int>(column);
        const auto* header = view.horizontalHeader();
        // Apart by more than a double-click, which a header does not take as a sort click.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                                 header->height() / 2),
                          QApplication::doubleClickInterval() + 50);
    };
    click(Column::size);
    EXPECT_EQ(shownNames(model), (std::vector<std::string>{"Zed", "b10", "b2", "a"}));
    click(Column::size);
    EXPECT_EQ(shownNames(model), (std::vector<std::string>{"Zed", "a", "b2", "b10"}));
    click(Column::dateModified);
    EXPECT_EQ(shownNames(model), (std::vector<std::string>{"Zed", "a", "b2", "b10"}));
    EXPECT_EQ(model.sortOrder().front().column, Column::dateModified);
    EXPECT_TRUE(model.sortOrder().front().ascending);
}

TEST(FileTableModel, SelectionSurvivesAResort) {
    FileTableModel model;
    QTableView view;
    view.setModel(&model);
    model.setFiles({file("a", 3, ""), file("b", 1, ""), file("c", 2, "")});
    view.selectionModel()->select(model.index(model.rowOf("/DCIM/a"), 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    model.sort(static_cast<int>(Column::size), Qt::AscendingOrder);
    const auto rows = view.selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.front().data(FileTableModel::PathRole).toString(), "/DCIM/a");
    EXPECT_EQ(rows.front().row(), 2);
}

TEST(FileTableModel, ARefreshWithTheSamePathsDoesNotReset) {
    FileTableModel model;
    model.setFiles({file("a", 3, ""), file("b", 1, "")});
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    model.setFiles({file("a", 3, ""), file("b", 1, "")});
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(changes.count(), 0);
    model.setFiles({file("a", 4, ""), file("b", 1, "")});
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(cell(model, 0, Column::size), "4 bytes");
    model.setFiles({file("a", 4, "")});
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model.rowOf("/DCIM/b"), -1);
}

TEST(FileTableModel, AHostileNameIsShownAsItsCharacters) {
    FileTableModel model;
    const std::string hostile = "<b>x</b>&amp;<img src=y>.jpg";
    model.setFiles({file(hostile, 1, "")});
    EXPECT_EQ(cell(model, 0, Column::name), QString::fromStdString(hostile));
    QTextDocument tooltip;
    tooltip.setHtml(cell(model, 0, Column::name, Qt::ToolTipRole));
    EXPECT_EQ(tooltip.toPlainText(), QString::fromStdString(hostile));
}

TEST(FileTableModel, TheDelegateDrawsEachCellInItsTone) {
    FileTableModel model;
    model.setFiles({file("a.txt", 1, "")});
    QTableView view;
    view.setModel(&model);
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

} // namespace
} // namespace pylune
