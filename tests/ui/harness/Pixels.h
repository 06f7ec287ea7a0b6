#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QRect>

namespace pylune::testing {

// Pixels with any opacity.
int visiblePixels(const QImage& image, const QRect& area = {});
int visiblePixels(const QPixmap& pixmap);
// The mean colour of the visible pixels, unpremultiplied.
QColor meanVisibleColor(const QImage& image, const QRect& area = {});
// The mean colour of `area` outside `hole`: a control's fill around the symbol drawn on it.
QColor meanColorAround(const QImage& image, const QRect& area, const QRect& hole);
// The contrast ratio of two opaque colours by their relative luminance, as WCAG measures it:
// 1 for the same colour, 21 for black on white.
double contrastRatio(const QColor& first, const QColor& second);
// Each channel within `tolerance` of the other's: the same colour, give or take antialiasing.
bool similar(const QColor& seen, const QColor& expected, int tolerance = 8);

} // namespace pylune::testing
