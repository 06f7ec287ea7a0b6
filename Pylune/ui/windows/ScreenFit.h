#pragma once

#include <QMargins>
#include <QObject>
#include <QRect>
#include <QSize>

class QWidget;

namespace pylune {

// A window's two sizes on a screen of any size and scale: the size it opens at and the smallest
// size it may be made. Each is what the window's view asks for, made no larger than the room
// that the screen's available area leaves for the window in its frame. The window manager's
// frame is known only once it has framed the window: the sizes are fitted when the window is
// made, without a frame, and the first size again as soon as the frame is known (moving the
// window inside the area where the frame pokes out). From then on the window keeps the size the
// user gives it; its smallest size follows the screen it is on.
class ScreenFit : public QObject {
    Q_OBJECT

public:
    struct Sizes {
        QSize size;
        QSize minimum;
        bool operator==(const Sizes&) const = default;
    };

    // For a window with `frame` around its content on a screen whose available area is
    // `available`, in device-independent pixels at `scale` device pixels each.
    static Sizes fitted(QSize preferred, QSize smallest, QMargins frame, QRect available, qreal scale);

    // Gives `window` its sizes on its screen now, and keeps them fitted as described above; with
    // no `smallest`, its smallest size is what its layout needs at the time. The fit belongs to
    // the window.
    static ScreenFit* apply(QWidget& window, QSize preferred, QSize smallest = {});

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ScreenFit(QWidget& window, QSize preferred, QSize smallest);

    Sizes sizesNow() const;
    void fitMinimum();
    void fitFramed();

    QWidget& window_;
    QSize preferred_;
    QSize smallest_;
    bool framed_ = false;
};

} // namespace pylune
