/*
 * Tests the icon grid's delegate. It checks the static layout helpers (column width for a
 * viewport, name wrapping, tile height), paints one tile into a transparent image and reads its
 * pixels back, and checks the tooltip and subtitle roles a grid over FileTableModel shows.
 */
#include "ui/browser/IconGridDelegate.h"

#include "harness/Pixels.h"
#include "harness/WidgetApplication.h"
#include "ui/browser/FileTableModel.h"
#include "ui/style/Appearance.h"

#include <QFontMetrics>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace pylune {
namespace {

struct WidthCase {
    int viewport;
    int expected;
};

// The width is found from how many columns fit. For 800: five columns with 4 gaps of 18 and 48 of
// padding leave (800 − 72 − 48) / 5 = 136. For 250, two columns would need 268, so one column is
// capped at 150.
TEST(IconGridDelegate, ColumnsAreAsManyAsFitBetween125And150) {
    const WidthCase cases[] = {
        {100, 125}, // one column, never narrower than the minimum
        {173, 125}, // 125 + 2 × 24 padding
        {250, 150}, // one column, capped
        {316, 125}, // two columns of 125 with 18 between
        {350, 142}, // two columns share the room
        {800, 136}, // five columns
    };
    for (const auto& c : cases)
        EXPECT_EQ(IconGridDelegate::columnWidth(c.viewport), c.expected) << c.viewport;
}

// At 105 points a short name stays on one line and a longer one wraps to two. A name past two
// lines is cut with an ellipsis, and a word with no break point is split so that it still fits the
// width.
TEST(IconGridDelegate, NamesTakeAtMostTwoCentredLines) {
    const QFont font = Appearance::font(12);
    const QFontMetrics metrics(font);
    const int width = 105;
    EXPECT_EQ(IconGridDelegate::nameLines("IMG_2041.jpg", font, width), QStringList{"IMG_2041.jpg"});
    const QStringList two = IconGridDelegate::nameLines("Holiday in the mountains 2024", font, width);
    ASSERT_EQ(two.size(), 2);
    const QStringList cut = IconGridDelegate::nameLines(
        "A very long file name that goes on and on well past the two lines of a tile.pdf", font, width);
    ASSERT_EQ(cut.size(), 2);
    EXPECT_TRUE(cut[1].endsWith(QStringLiteral("…")));
    for (const auto& line : cut)
        EXPECT_LE(metrics.horizontalAdvance(line), width);
    const QStringList unbroken = IconGridDelegate::nameLines(QString(80, 'W'), font, width);
    ASSERT_EQ(unbroken.size(), 2);
    EXPECT_LE(metrics.horizontalAdvance(unbroken[0]), width);
}

TEST(IconGridDelegate, TilesAreTheColumnWidthAndFitTheirStack) {
    IconGridDelegate delegate;
    delegate.setColumnWidth(140);
    const QSize size = delegate.sizeHint(QStyleOptionViewItem(), QModelIndex());
    EXPECT_EQ(size.width(), 140);
    EXPECT_EQ(size.height(), IconGridDelegate::tileHeight());
    // The tile must hold its stacked parts, at least their sum of 146.
    EXPECT_GE(IconGridDelegate::tileHeight(), 10 + 66 + 9 + 32 + 9 + 10 + 10);
}

// A transparent image, so every visible pixel was painted by the delegate for row 0.
QImage paintTile(const FileTableModel& model, bool selected, const QPalette& palette) {
    IconGridDelegate delegate;
    delegate.setColumnWidth(140);
    QImage image(140, IconGridDelegate::tileHeight(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = image.rect();
    option.palette = palette;
    option.state = QStyle::State_Enabled | (selected ? QStyle::State_Selected : QStyle::State_None);
    delegate.paint(&painter, option, model.index(0, 0));
    return image;
}

TEST(IconGridDelegate, ASelectedTileHasAnAccentBackground) {
    FileTableModel model;
    model.setFiles({RemoteFile("Music", "/Music", 0, true, 1, "")});
    const QPalette palette = Appearance::palette(Appearance::Scheme::light);
    const QImage plain = paintTile(model, false, palette);
    const QImage selected = paintTile(model, true, palette);
    // A corner inside the rounded rectangle: empty unless selected.
    const QRect corner(6, 100, 4, 4);
    EXPECT_EQ(testing::visiblePixels(plain, corner), 0);
    // All 4 × 4 = 16 pixels of the corner patch are painted only when the tile is selected.
    EXPECT_EQ(testing::visiblePixels(selected, corner), 16);
    // The very corner stays outside the rounded rectangle.
    EXPECT_EQ(testing::visiblePixels(selected, QRect(0, 0, 1, 1)), 0);
    // The icon is drawn in its 66-point frame under the 10-point padding.
    EXPECT_GT(testing::visiblePixels(plain, QRect(40, 10, 60, 66)), 1500);
}

// The tooltip escapes the name so that parsing it as HTML returns the characters. The subtitle is
// the size text.
TEST(IconGridDelegate, AGridOverTheModelShowsPlainTextTooltips) {
    FileTableModel model;
    const std::string hostile = "<i>party</i>.mov";
    model.setFiles({RemoteFile(hostile, "/" + hostile, 5, false, 1, "")});
    QListView grid;
    grid.setViewMode(QListView::IconMode);
    grid.setModel(&model);
    QTextDocument tooltip;
    tooltip.setHtml(model.index(0, 0).data(Qt::ToolTipRole).toString());
    EXPECT_EQ(tooltip.toPlainText(), QString::fromStdString(hostile));
    EXPECT_EQ(model.index(0, 0).data(FileTableModel::SubtitleRole).toString(), "5 bytes");
}

} // namespace
} // namespace pylune
