/*
 * Tests the pixmaps FileIcon draws. Each icon is a square frame 6 pixels larger than the requested
 * size, scaled by the device pixel ratio. Folders have a cyan front over a blue tab, and a folder
 * drawn with a badge symbol gets a white badge below its centre. Files take a theme icon chosen by
 * their name's extension, falling back to a generic one. The harness helpers visiblePixels and
 * meanVisibleColor measure the drawn result.
 */
#include "ui/style/FileIcon.h"

#include "harness/Pixels.h"

#include <QIcon>
#include <gtest/gtest.h>

namespace pylune {
namespace {

using testing::meanVisibleColor;
using testing::visiblePixels;

TEST(FileIcon, TheFrameIsSixLargerThanTheSize) {
    for (const int size : {16, 56, 76}) {
        // Both RemoteFile values get the same frame of size + 6 on each side.
        EXPECT_EQ(FileIcon::pixmap(RemoteFile("a", "/a", 0, true, 1, ""), size).size(),
                  QSize(size + 6, size + 6));
        EXPECT_EQ(FileIcon::pixmap(RemoteFile("a.txt", "/a.txt", 0, false, 1, ""), size).size(),
                  QSize(size + 6, size + 6));
    }
    const QPixmap sharp = FileIcon::folder("folder.fill", 76, 2.0);
    // At ratio 2.0 a size of 76 gives (76 + 6) × 2 = 164 physical pixels and 82 logical ones.
    EXPECT_EQ(sharp.size(), QSize(164, 164));
    EXPECT_EQ(sharp.deviceIndependentSize(), QSizeF(82, 82));
}

TEST(FileIcon, FoldersAreCyanOverBlue) {
    const QImage folder = FileIcon::folder("folder.fill", 56).toImage();
    // The sample rectangles are in the 62-pixel frame of a size-56 folder: a band across the lower
    // front, and a thin strip where the tab shows.
    const QColor front = meanVisibleColor(folder, QRect(10, 40, 40, 10));
    const QColor tab = meanVisibleColor(folder, QRect(6, 13, 12, 3));
    // Cyan front: blue and green both high; the back tab: blue, with little green.
    EXPECT_GT(front.blue(), 180);
    EXPECT_GT(front.green(), 150);
    EXPECT_GT(tab.blue(), 200);
    EXPECT_LT(tab.green(), front.green());
    // More than 56 × 40 = 2240 visible pixels means the folder fills much of its frame.
    EXPECT_GT(visiblePixels(folder), 56 * 40);
}

TEST(FileIcon, WellKnownFoldersCarryAWhiteBadgeBelowTheCentre) {
    const int size = 100;
    const QImage plain =
        FileIcon::folder("folder.fill", size).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage badged =
        FileIcon::folder("arrow.down.circle", size).toImage().convertToFormat(QImage::Format_ARGB32);
    const auto whitish = [](const QImage& image, const QRect& area) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 200 && c.green() > 200 && c.blue() > 200) ++count;
            }
        return count;
    };
    // With size 100 the frame is 106, so centre is 53. The checked square spans x 38–67 and y
    // 47–76.
    const int centre = (size + 6) / 2;
    const int badge = 30;
    // The badge is 30 across, centred 9 below the middle.
    const QRect below(centre - badge / 2, centre + 9 - badge / 2, badge, badge);
    // The plain folder has no near-white pixels there, so any found in the badged one come from
    // the badge.
    EXPECT_EQ(whitish(plain, below), 0);
    EXPECT_GT(whitish(badged, below), 40);
    // The strip above is full width and 53 − 9 − 15 − 2 = 27 rows high. It must hold no white, so
    // the badge is not drawn high up.
    EXPECT_EQ(whitish(badged, QRect(0, 0, size + 6, centre - 9 - badge / 2 - 2)), 0);
}

struct TypeCase {
    const char* name;
    const char* icon;
};

TEST(FileIcon, FilesShowTheIconOfTheirTypeOrTheGenericOne) {
    // The extension is matched case-insensitively ("JPG"). No extension, an unknown one, a name
    // that is only a leading-dot part, and a trailing dot all give application-x-generic.
    const TypeCase cases[] = {
        {"IMG_0001.JPG", "image-x-generic"},     {"clip.mp4", "video-x-generic"},
        {"song.mp3", "audio-x-generic"},         {"notes.txt", "text-x-generic"},
        {"archive.zip", "package-x-generic"},    {"README", "application-x-generic"},
        {"data.zzqq9", "application-x-generic"}, {".hidden", "application-x-generic"},
        {"trailing.", "application-x-generic"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileIcon::iconName(c.name), c.icon) << c.name;
        // Each chosen name must exist in the installed icon theme, and its drawing must cover more
        // than 56 × 20 = 1120 pixels.
        EXPECT_TRUE(QIcon::hasThemeIcon(FileIcon::iconName(c.name))) << c.name;
        EXPECT_GT(visiblePixels(FileIcon::file(c.name, 56)), 56 * 20) << c.name;
    }
}

TEST(FileIcon, AFilesSymbolDoesNotChooseItsIcon) {
    // Both names have the symbol "photo"; only the type decides, and for files no badge is drawn.
    const RemoteFile jpeg("a.jpeg", "/a.jpeg", 1, false, 1, "");
    EXPECT_EQ(jpeg.symbol(), "photo");
    // The file pixmap is compared pixel for pixel with the plain type icon, so the symbol adds
    // nothing.
    EXPECT_EQ(FileIcon::pixmap(jpeg, 32).toImage(), FileIcon::file("a.jpeg", 32).toImage());
}

} // namespace
} // namespace pylune
