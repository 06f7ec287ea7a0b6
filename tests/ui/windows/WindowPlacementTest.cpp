/*
 * Tests WindowPlacement::centred on a table of cases, each giving a window size, a frame, a window
 * to centre over and an available area. Each case is checked against the expected framed
 * rectangle.
 */
#include "ui/windows/WindowPlacement.h"

#include "harness/WidgetApplication.h"

#include <gtest/gtest.h>

namespace pylune {
namespace {

// Worked case: the first row's window to centre over has its centre at (80 + 560, 30 + 370) =
// (640, 400), giving 640 − 360 = 280 and 400 − 270 = 130. With the frame added the outer size is
// 722 × 571, and 400 − 285.5 lands on 114. A row that would reach past the bottom is moved up to
// 800 − 540 = 260, and one larger than the screen becomes the screen.
TEST(WindowPlacement, CentredOverTheWindowAndInsideTheScreen) {
    const QRect screen(0, 0, 1280, 800);
    const QRect belowPanel(0, 32, 1280, 768);
    const QRect secondScreen(1280, 0, 1920, 1080);
    const struct {
        const char* what;
        QSize size;
        QMargins frame;
        QRect over;
        QRect available;
        QRect expected;
    } rows[] = {
        {"fits: centred", {720, 540}, {}, {80, 30, 1120, 740}, screen, {280, 130, 720, 540}},
        {"with its frame", {720, 540}, {1, 30, 1, 1}, {80, 30, 1120, 740}, screen, {279, 114, 722, 571}},
        {"a window low on the screen: moved up",
         {720, 540},
         {},
         {300, 500, 600, 400},
         screen,
         {240, 260, 720, 540}},
        {"a window off the left edge: moved right",
         {460, 410},
         {},
         {-600, 100, 700, 500},
         screen,
         {0, 145, 460, 410}},
        {"under a top panel", {460, 410}, {}, {0, -200, 400, 300}, belowPanel, {0, 32, 460, 410}},
        {"on a second screen", {720, 540}, {}, {1500, 200, 1120, 740}, secondScreen, {1700, 300, 720, 540}},
        {"larger than the screen: as large as it",
         {1400, 900},
         {},
         {80, 30, 1120, 740},
         screen,
         {0, 0, 1280, 800}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(WindowPlacement::centred(row.size, row.frame, row.over, row.available), row.expected)
            << row.what;
}

} // namespace
} // namespace pylune
