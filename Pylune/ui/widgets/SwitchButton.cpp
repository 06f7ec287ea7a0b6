/*
 * Paints a checkable button as a rounded track with a round knob. When checked, the track is
 * accent and the knob sits at the right; otherwise the track is tertiary and the knob sits at the
 * left. Toggling comes from QAbstractButton; this code only sets the button up and draws its
 * state. The colour is halved in opacity when disabled, and a ring is added while the button has
 * focus.
 */
#include "ui/widgets/SwitchButton.h"

#include "ui/style/Appearance.h"

#include <QPainter>
#include <QPainterPath>

namespace pylune {

SwitchButton::SwitchButton(QWidget* parent)
    : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
}

QSize SwitchButton::sizeHint() const {
    return {38, 22};
}

void SwitchButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The one-pixel inset leaves room for the focus ring, which is drawn at the widget's outer
    // edge.
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = track.height() / 2;
    QColor fill = isChecked() ? Appearance::color(Appearance::Tone::accent, palette())
                              : Appearance::color(Appearance::Tone::tertiary, palette());
    if (!isEnabled()) fill.setAlphaF(fill.alphaF() * 0.5f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);

    // At the default 38×22 the track is 20 high, so the knob is 16 across with a 2-pixel gap on
    // each side.
    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    const QRectF knobRect(x, track.top() + 2, knob, knob);
    painter.setBrush(QColor(0, 0, 0, 40));
    // A shadow: the same ellipse, 0.6 pixel lower in translucent black, drawn before the knob so
    // the knob covers all but its lower edge.
    painter.drawEllipse(knobRect.translated(0, 0.6));
    painter.setBrush(Qt::white);
    painter.drawEllipse(knobRect);
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Appearance::color(Appearance::Tone::accent, palette()), 1.5));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), radius + 1, radius + 1);
    }
}

} // namespace pylune
