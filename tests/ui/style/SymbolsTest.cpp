/*
 * Tests the Symbols table, which maps symbol names to theme icon names. The table must list
 * exactly the names in namedSymbols, with no repeats. After useTheme(), every entry must exist in
 * the theme and draw a square glyph in the requested colour at the requested size and pixel ratio.
 * Unknown names fall back to "doc", and palette-based icons follow WindowText and change when
 * disabled.
 */
#include "ui/style/Symbols.h"

#include "harness/Pixels.h"
#include "ui/style/Appearance.h"

#include <QIcon>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace pylune {
namespace {

using testing::meanVisibleColor;
using testing::visiblePixels;

// Every symbol name the views use and every name RemoteFile::symbol() gives.
const std::set<std::string> namedSymbols{
    "arrow.clockwise",
    "arrow.down.circle",
    "arrow.down.doc",
    "arrow.down.to.line",
    "arrow.up.arrow.down",
    "arrow.up.circle",
    "arrow.up.doc",
    "arrow.up.to.line",
    "cable.connector",
    "camera",
    "checkmark.circle.fill",
    "chevron.left",
    "chevron.right",
    "doc",
    "doc.on.doc",
    "doc.richtext",
    "doc.text",
    "doc.zipper",
    "eject",
    "exclamationmark.circle",
    "film",
    "folder",
    "folder.badge.plus",
    "folder.fill",
    "info.circle",
    "internaldrive",
    "iphone.gen3",
    "list.bullet",
    "magnifyingglass",
    "music.note",
    "photo",
    "photo.on.rectangle",
    "photo.on.rectangle.angled",
    "sidebar.right",
    "square.grid.2x2",
    "xmark",
    "xmark.circle",
    "xmark.circle.fill",
};

TEST(Symbols, TheTableNamesEverySymbolOnce) {
    std::set<std::string> inTable;
    // set::insert returns false in .second for a name already present, which flags a repeated
    // entry.
    for (const auto& entry : Symbols::table())
        EXPECT_TRUE(inTable.insert(std::string(entry.symbol)).second) << entry.symbol << " twice";
    // Set equality catches both missing and extra table entries.
    EXPECT_EQ(inTable, namedSymbols);
}

TEST(Symbols, EveryIconIsInstalledAndDrawsPixels) {
    // The theme is selected first, because hasThemeIcon below depends on which theme is active.
    Symbols::useTheme();
    for (const auto& entry : Symbols::table()) {
        SCOPED_TRACE(std::string(entry.symbol));
        EXPECT_TRUE(QIcon::hasThemeIcon(QString::fromLatin1(entry.iconName))) << entry.iconName;
        for (const int size : {10, 16, 22, 56}) {
            const QImage image = Symbols::pixmap(entry.symbol, size, Qt::black).toImage();
            EXPECT_EQ(image.size(), QSize(size, size));
            // A symbol covers a fair part of its square, not a stray pixel.
            EXPECT_GT(visiblePixels(image), size * size / 12) << "size " << size;
        }
    }
}

TEST(Symbols, SymbolsTakeTheColourTheyAreGiven) {
    for (const QColor color : {QColor(Qt::red), QColor(Qt::white), QColor(20, 200, 90)}) {
        for (const auto& entry : Symbols::table()) {
            const QColor mean = meanVisibleColor(Symbols::pixmap(entry.symbol, 32, color).toImage());
            // The mean visible colour must be within 2 per channel of the requested colour, so the
            // whole glyph is tinted rather than only its outline.
            EXPECT_NEAR(mean.red(), color.red(), 2) << entry.symbol;
            EXPECT_NEAR(mean.green(), color.green(), 2) << entry.symbol;
            EXPECT_NEAR(mean.blue(), color.blue(), 2) << entry.symbol;
        }
    }
}

TEST(Symbols, AnUnknownNameStillDrawsADocument) {
    // An unknown name resolves to the "doc" entry and still draws more than 20 pixels.
    EXPECT_EQ(Symbols::entry("no.such.symbol").symbol, "doc");
    EXPECT_GT(visiblePixels(Symbols::pixmap("no.such.symbol", 16, Qt::black)), 20);
}

TEST(Symbols, HighDensityPixmapsHaveTheirPixelRatio) {
    const QPixmap pixmap = Symbols::pixmap("eject", 16, Qt::black, 2.0);
    // A size of 16 at ratio 2.0 gives 32 physical pixels but stays 16 logical.
    EXPECT_EQ(pixmap.size(), QSize(32, 32));
    EXPECT_EQ(pixmap.devicePixelRatio(), 2.0);
    EXPECT_EQ(pixmap.deviceIndependentSize(), QSizeF(16, 16));
}

TEST(Symbols, PaletteIconsFollowTheSchemeAndDimWhenDisabled) {
    for (const auto scheme : {Appearance::Scheme::light, Appearance::Scheme::dark}) {
        const QPalette palette = Appearance::palette(scheme);
        const QIcon icon = Symbols::icon("arrow.clockwise", palette, 16);
        const QColor normal = meanVisibleColor(icon.pixmap(16, QIcon::Normal).toImage());
        const QColor disabled = meanVisibleColor(icon.pixmap(16, QIcon::Disabled).toImage());
        const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
        // Normal glyphs are compared by lightness only, within 3 of the palette's active
        // WindowText.
        EXPECT_NEAR(normal.lightness(), text.lightness(), 3);
        // The disabled mode only has to differ from normal; no particular dimming is checked.
        EXPECT_NE(disabled.rgb(), normal.rgb());
    }
}

} // namespace
} // namespace pylune
