#include "ui/windows/ScreenFit.h"

#include "ui/windows/WindowPlacement.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace pylune {

ScreenFit::Sizes ScreenFit::fitted(QSize preferred, QSize smallest, QMargins frame, QRect available,
                                   qreal scale) {
    // At a fractional scale the frame and the area are each known only to the nearest point, and
    // the points rounded away add up to a device pixel or two past the edge: a point to spare at
    // each edge keeps the window inside.
    const int spare = std::fmod(scale, 1.0) == 0.0 ? 0 : 1;
    const QSize room =
        available.size().shrunkBy(frame + QMargins(spare, spare, spare, spare)).expandedTo(QSize(0, 0));
    const QSize minimum = smallest.boundedTo(room);
    return {preferred.boundedTo(room).expandedTo(minimum), minimum};
}

ScreenFit* ScreenFit::apply(QWidget& window, QSize preferred, QSize smallest) {
    auto* fit = new ScreenFit(window, preferred, smallest);
    const Sizes sizes = fit->sizesNow();
    window.setMinimumSize(sizes.minimum);
    window.resize(sizes.size);
    window.installEventFilter(fit);
    return fit;
}

ScreenFit::ScreenFit(QWidget& window, QSize preferred, QSize smallest)
    : QObject(&window)
    , window_(window)
    , preferred_(preferred)
    , smallest_(smallest)
    , framed_(window.isVisible() && !WindowPlacement::frameMargins(window).isNull()) {}

ScreenFit::Sizes ScreenFit::sizesNow() const {
    const QSize smallest = smallest_.isValid() ? smallest_ : window_.minimumSizeHint();
    const QScreen* screen = window_.screen();
    if (screen == nullptr) return {preferred_, smallest};
    return fitted(preferred_, smallest, WindowPlacement::frameMargins(window_), screen->availableGeometry(),
                  screen->devicePixelRatio());
}

bool ScreenFit::eventFilter(QObject* watched, QEvent* event) {
    // Coming to another screen moves a window, and the window manager's framing shows, moves or
    // resizes it: each may change the room it has. New content may change what its layout needs.
    const auto type = event->type();
    if (watched == &window_ && (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize ||
                                type == QEvent::LayoutRequest)) {
        fitMinimum();
        if (!framed_ && !WindowPlacement::frameMargins(window_).isNull()) {
            framed_ = true;
            fitFramed();
        }
    }
    return QObject::eventFilter(watched, event);
}

void ScreenFit::fitMinimum() {
    const QSize minimum = sizesNow().minimum;
    if (minimum != window_.minimumSize()) window_.setMinimumSize(minimum);
}

void ScreenFit::fitFramed() {
    const QScreen* screen = window_.screen();
    if (screen == nullptr) return;
    const QSize size = window_.size().boundedTo(sizesNow().size);
    if (size != window_.size()) window_.resize(size);
    const QMargins frame = WindowPlacement::frameMargins(window_);
    const QRect placed = WindowPlacement::inside(
        QRect(window_.frameGeometry().topLeft(), size.grownBy(frame)), screen->availableGeometry());
    if (placed.topLeft() != window_.frameGeometry().topLeft()) window_.move(placed.topLeft());
}

} // namespace pylune
