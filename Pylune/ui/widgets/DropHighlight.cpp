/*
 * Draws the drop outline as a child that covers its area; an event filter on the area keeps its
 * size equal to the area's, and the area shows or hides it.
 */
#include "ui/widgets/DropHighlight.h"

#include "ui/style/Appearance.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace pylune {

DropHighlight::DropHighlight(QWidget* area)
    : QWidget(area) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Only the outline is painted; everywhere else the area shows through.
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(area->rect());
    area->installEventFilter(this);
    hide();
}

bool DropHighlight::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    // Returning false lets the resize reach the area as well.
    return false;
}

void DropHighlight::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The line lies inside the rectangle's edge: its centre is half a line further in.
    const qreal half = lineWidth / 2;
    // With inset 6 and a 3-point line, the path lies 7.5 in with radius 8.5, so the stroke's outer
    // edge sits 6 in with radius 10.
    const QRectF outline = QRectF(rect()).adjusted(inset + half, inset + half, -inset - half, -inset - half);
    QPen pen(Appearance::color(Appearance::Tone::accent, palette()), lineWidth);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(outline, radius - half, radius - half);
}

} // namespace pylune
