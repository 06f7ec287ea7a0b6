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

} // namespace pylune::testing
