/*
 * Strokes a rounded outline inside a given area to show keyboard focus, in the accent colour, or
 * in the highlighted text colour over an accent-filled row.
 */
#include "ui/style/FocusRing.h"

#include "ui/style/Appearance.h"

#include <QPainter>

namespace pylune {

void FocusRing::paint(QPainter& painter, const QRectF& area, qreal radius, const QPalette& palette,
                      bool overHighlight) {
    // Saved and restored, so the caller's pen, brush and render hints come back unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = overHighlight ? palette.color(QPalette::Active, QPalette::HighlightedText)
                                       : Appearance::color(Appearance::Tone::accent, palette);
    painter.setPen(QPen(color, width));
    painter.setBrush(Qt::NoBrush);
    // Over the accent, inside its edge, so that the accent frames the ring.
    const qreal half = width / 2 + (overHighlight ? 1 : 0);
    painter.drawRoundedRect(area.adjusted(half, half, -half, -half), radius, radius);
    painter.restore();
}

} // namespace pylune
