#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

namespace pylune {

// Where the application's own windows (preview, settings) open: centred over the main window
// and inside the available area of its screen, whatever the window manager would choose.
struct WindowPlacement {
    WindowPlacement() = delete;

    // The frame rectangle for a window whose frame is `frame` around a content of `size`:
    // centred on `over`, then moved inside `available`; a frame larger than `available` is
    // made as large as it.
    static QRect centred(QSize size, QMargins frame, QRect over, QRect available);
    // `frame` moved inside `available`; a frame larger than `available` is made as large as it.
    static QRect inside(QRect frame, QRect available);
    // The window manager's frame around `window`: none until the window has been shown and
    // framed.
    static QMargins frameMargins(const QWidget& window);
    // Moves (and where it must, shrinks) `window` so: over `over`'s frame on `over`'s screen,
    // or in the middle of the primary screen without it.
    static void placeOver(QWidget& window, const QWidget* over);
};

} // namespace pylune
