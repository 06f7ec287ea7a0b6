/*
 * Measures rendered images for the interface tests. It counts and averages the visible pixels of a
 * region, averages the fill around a hole, and compares colours by contrast ratio and by
 * per-channel distance. The two visible-pixel functions share one walk over an unpremultiplied
 * copy, which skips fully transparent pixels.
 */
#include "harness/Pixels.h"

#include <algorithm>
#include <cmath>

namespace pylune::testing {
namespace {

template <typename Visit>
void forVisible(const QImage& source, const QRect& area, Visit visit) {
    // An unpremultiplied 32-bit copy, so that qAlpha and the colour channels are read directly,
    // whatever the source's format.
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    // A null area means the whole image. Any other area is clipped to the image, so pixel() is
    // only asked for points inside it.
    const QRect rect = area.isNull() ? image.rect() : area.intersected(image.rect());
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) > 0) visit(pixel);
        }
}

} // namespace

int visiblePixels(const QImage& image, const QRect& area) {
    int count = 0;
    forVisible(image, area, [&](QRgb) { ++count; });
    return count;
}

int visiblePixels(const QPixmap& pixmap) {
    return visiblePixels(pixmap.toImage());
}

QColor meanVisibleColor(const QImage& image, const QRect& area) {
    double r = 0, g = 0, b = 0, weight = 0;
    forVisible(image, area, [&](QRgb pixel) {
        const double a = qAlpha(pixel);
        // Weighted by alpha. An opaque red pixel and a blue one at alpha 85 give red 255·255/340 =
        // 191 and blue 255·85/340 = 63.
        r += qRed(pixel) * a;
        g += qGreen(pixel) * a;
        b += qBlue(pixel) * a;
        weight += a;
    });
    // No visible pixel gives an invalid colour rather than a division by zero.
    if (weight == 0) return {};
    return QColor(static_cast<int>(r / weight), static_cast<int>(g / weight), static_cast<int>(b / weight));
}

QColor meanColorAround(const QImage& source, const QRect& area, const QRect& hole) {
    // Alpha is dropped here, so every pixel of the area counts equally, whatever its opacity.
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    double r = 0, g = 0, b = 0, count = 0;
    const QRect rect = area.intersected(image.rect());
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (hole.contains(x, y)) continue;
            const QRgb pixel = image.pixel(x, y);
            r += qRed(pixel);
            g += qGreen(pixel);
            b += qBlue(pixel);
            ++count;
        }
    if (count == 0) return {};
    return QColor(static_cast<int>(r / count), static_cast<int>(g / count), static_cast<int>(b / count));
}

double contrastRatio(const QColor& first, const QColor& second) {
    const auto luminance = [](const QColor& color) {
        const auto linear = [](double channel) {
            return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) +
               0.0722 * linear(color.blueF());
    };
    const double a = luminance(first);
    const double b = luminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

bool similar(const QColor& seen, const QColor& expected, int tolerance) {
    return std::abs(seen.red() - expected.red()) <= tolerance &&
           std::abs(seen.green() - expected.green()) <= tolerance &&
           std::abs(seen.blue() - expected.blue()) <= tolerance;
}

} // namespace pylune::testing
