/*
 * Tests that ScreenFit sizes a window to what the screen's available area leaves once the window's
 * frame is taken off. The first test checks this as a pure calculation over a table of frames,
 * areas and scales. The others call ScreenFit::apply on real widgets under the offscreen platform,
 * then show the window and drain events before checking it. Each checks size and minimum size,
 * reading the frame back through WindowPlacement::frameMargins. Once the first fit is done, later
 * resizes by the user are expected to stand.
 */
#include "ui/windows/ScreenFit.h"

#include "harness/WidgetApplication.h"
#include "ui/windows/WindowPlacement.h"

#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

namespace pylune {
namespace {

using Sizes = ScreenFit::Sizes;

TEST(ScreenFit, EachSizeAsAskedAndNoLargerThanTheScreenLeaves) {
    const QSize preferred(1120, 740);
    const QSize smallest(840, 540);
    // A title bar of 20 and borders of 1 and 5, as openbox draws them; in points at 1.5.
    const QMargins frame(1, 20, 1, 5);
    // Each edge is rounded to whole points: 20 / 1.5 ≈ 13.3 gives 13, 5 / 1.5 ≈ 3.3 gives 3, and 1
    // / 1.5 ≈ 0.7 gives 1.
    const QMargins scaledFrame(1, 13, 1, 3);
    // Worked case for 1280 × 720 with the frame (1, 20, 1, 5): the width left is 1280 − 2 = 1278,
    // so 1120 stays, and the height left is 720 − 25 = 695. At 1.5 the expected sizes are two
    // points under what the scaled frame leaves, for example 720 − 16 − 2 = 702. A smallest size
    // that is too big is cut the same way, as 800 − 2 = 798 below 840.
    const struct {
        const char* what;
        QMargins frame;
        QRect available;
        qreal scale;
        Sizes expected;
    } rows[] = {
        {"room for both", frame, {0, 0, 1920, 1080}, 1.0, {preferred, smallest}},
        {"not yet framed", {}, {0, 0, 1920, 1080}, 1.0, {preferred, smallest}},
        {"1280 × 720: the first size gives way", frame, {0, 0, 1280, 720}, 1.0, {{1120, 695}, smallest}},
        {"1366 × 768 above a panel of 40", frame, {0, 0, 1366, 728}, 1.0, {{1120, 703}, smallest}},
        {"1920 × 1080 at 1.5: a point to spare at each edge",
         scaledFrame,
         {0, 0, 1280, 720},
         1.5,
         {{1120, 702}, smallest}},
        {"1366 × 768 at 1.5 above a panel: the smallest size gives way too",
         scaledFrame,
         {0, 0, 911, 485},
         1.5,
         {{907, 467}, {840, 467}}},
        {"a screen narrower than the smallest window",
         frame,
         {0, 0, 800, 600},
         1.0,
         {{798, 575}, {798, 540}}},
        {"at 2, whole points: nothing to spare", frame, {0, 0, 1280, 720}, 2.0, {{1120, 695}, smallest}},
        {"an area with its own origin", frame, {1920, 32, 1280, 688}, 1.0, {{1120, 663}, smallest}},
    };
    // The row's text is streamed into each failure so a mismatch names the case it came from.
    for (const auto& row : rows)
        EXPECT_EQ(ScreenFit::fitted(preferred, smallest, row.frame, row.available, row.scale), row.expected)
            << row.what;
}

// The offscreen platform frames its windows with 2 on every side, at once when they are shown.
TEST(ScreenFit, AWindowFitsItsScreenBeforeAndOnceItIsFramed) {
    // Before show() the window has no frame yet, so the first fit uses the whole available area.
    QWidget window;
    const QRect available = window.screen()->availableGeometry();
    // Wider than the screen, and half as high.
    const int half = available.height() / 2;
    // Both widths are wider than the screen, so both must be cut down to the available width,
    // while both heights fit as asked.
    ScreenFit::apply(window, {available.width() + 320, half}, {available.width() + 40, half / 2});
    EXPECT_EQ(window.size(), QSize(available.width(), half)) << "unframed, as wide as the screen";
    EXPECT_EQ(window.minimumSize(), QSize(available.width(), half / 2));

    // The window is moved off the origin so that framing has to move it back as well as shrink it.
    window.move(available.topLeft() + QPoint(300, 200));
    window.show();
    // The frame arrives only after the window is exposed, and the refit runs from events, so both
    // waits are needed before measuring.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    testing::drainEvents();
    const QMargins frame = WindowPlacement::frameMargins(window);
    // Without a frame the checks below would pass trivially, so the test stops here instead.
    ASSERT_FALSE(frame.isNull()) << "the platform gives no frame to fit";
    const QRect framed = window.frameGeometry();
    EXPECT_TRUE(available.contains(framed)) << "framed, moved and shrunk inside: " << framed.x() << ","
                                            << framed.y() << " " << framed.width() << "×" << framed.height();
    // The frame is taken off the width only, because the height of half the screen still fits once
    // the frame's top and bottom are added.
    EXPECT_EQ(window.size(), QSize(available.width() - frame.left() - frame.right(), half));
    // The smallest width was wider than the screen, so the minimum follows the fitted width rather
    // than the asked one.
    EXPECT_EQ(window.minimumSize(), QSize(window.width(), half / 2));

    // From then on the user's size stands, also one larger than the screen.
    window.resize(available.size() + QSize(100, 100));
    testing::drainEvents();
    EXPECT_EQ(window.size(), available.size() + QSize(100, 100));
    window.resize(100, 100);
    testing::drainEvents();
    // A resize below the minimum is clamped by Qt to the minimum size.
    EXPECT_EQ(window.size(), window.minimumSize());
}

// The window is small enough to fit any available area, so no fitting may change it.
TEST(ScreenFit, AWindowThatFitsIsLeftAsItAsks) {
    QWidget window;
    ScreenFit::apply(window, {460, 410}, {460, 410});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    testing::drainEvents();
    EXPECT_EQ(window.size(), QSize(460, 410));
    EXPECT_EQ(window.minimumSize(), QSize(460, 410));
}

// With no smallest size given, the minimum comes from the layout's minimum. The margins are zero
// so that this minimum equals the content's 300 × 200.
TEST(ScreenFit, WithoutASmallestSizeOfItsOwnAWindowsIsWhatItsLayoutNeeds) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget(&window);
    content->setMinimumSize(300, 200);
    layout->addWidget(content);
    ScreenFit::apply(window, {720, 540});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    testing::drainEvents();
    EXPECT_EQ(window.minimumSize(), QSize(300, 200));
    EXPECT_EQ(window.size(), QSize(720, 540));

    // New content that needs more, and then more than the screen has.
    content->setMinimumSize(400, 250);
    // The minimum must follow later layout changes, not only the one made at apply().
    testing::drainEvents();
    EXPECT_EQ(window.minimumSize(), QSize(400, 250));
    const QRect available = window.screen()->availableGeometry();
    content->setMinimumSize(available.size() + QSize(100, 100));
    testing::drainEvents();
    const QMargins frame = WindowPlacement::frameMargins(window);
    // Content larger than the screen caps the minimum at the available size less the frame.
    EXPECT_EQ(window.minimumSize(), available.size().shrunkBy(frame));
}

} // namespace
} // namespace pylune
