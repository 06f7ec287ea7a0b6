#pragma once

#include <QPalette>
#include <QRectF>

class QPainter;

namespace pylune {

// The mark of where the keyboard is in a list, a grid or the sidebar: an outline around the entry
// that the keys act on, in the accent colour, or in the highlighted text's colour over an entry
// filled with the accent (a selected row of the table).
struct FocusRing {
    FocusRing() = delete;

    static constexpr qreal width = 2;

    // Inside `area`, with corners of `radius`.
    static void paint(QPainter& painter, const QRectF& area, qreal radius, const QPalette& palette,
                      bool overHighlight = false);
};

} // namespace pylune
