/*
 * Places a window over an anchor within its screen's available area. frameMargins measures the
 * decoration around a window. centred grows a content size by those margins, centres it on the
 * anchor and passes it to inside, which first caps the size and then clamps the position.
 * placeOver picks the screen, then resizes and moves the window.
 */
#include "ui/windows/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace pylune {

QMargins WindowPlacement::frameMargins(const QWidget& window) {
    const QRect frame = window.frameGeometry();
    const QRect inner = window.geometry();
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
}

QRect WindowPlacement::inside(QRect frame, QRect available) {
    QRect placed(frame.topLeft(), frame.size().boundedTo(available.size()));
    // right() is left + width − 1, hence the +1: on a 1920-wide area from 0, an 800-wide frame may
    // start at most at 1120. Capping the size first keeps the upper bound at or above the lower.
    placed.moveLeft(std::clamp(placed.left(), available.left(), available.right() + 1 - placed.width()));
    placed.moveTop(std::clamp(placed.top(), available.top(), available.bottom() + 1 - placed.height()));
    return placed;
}

QRect WindowPlacement::centred(QSize size, QMargins frame, QRect over, QRect available) {
    QRect placed(QPoint(0, 0), size.grownBy(frame).boundedTo(available.size()));
    placed.moveCenter(over.center());
    return inside(placed, available);
}

void WindowPlacement::placeOver(QWidget& window, const QWidget* over) {
    const QScreen* screen =
        over != nullptr && over->isVisible() ? over->screen() : QGuiApplication::primaryScreen();
    // With no screen, the window is left where it is.
    if (screen == nullptr) return;
    const QRect available = screen->availableGeometry();
    const QRect anchor = over != nullptr && over->isVisible() ? over->frameGeometry() : available;
    // A frame is known only once its window has been shown and decorated; until then the main
    // window's, from the same window manager, is the best guess.
    QMargins margins = frameMargins(window);
    if (margins.isNull() && over != nullptr && over->isVisible()) margins = frameMargins(*over);
    const QRect placed = centred(window.size(), margins, anchor, available);
    // move() takes the frame's corner but resize() takes the content size, so the margins come off
    // again here; the minimum size still wins on a small screen.
    const QSize content = placed.size().shrunkBy(margins);
    if (content != window.size()) window.resize(content.expandedTo(window.minimumSize()));
    window.move(placed.topLeft());
}

} // namespace pylune
