#include "harness/Pixels.h"

namespace pylune::testing {
namespace {

template <typename Visit>
void forVisible(const QImage& source, const QRect& area, Visit visit) {
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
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
        r += qRed(pixel) * a;
        g += qGreen(pixel) * a;
        b += qBlue(pixel) * a;
        weight += a;
    });
    if (weight == 0) return {};
    return QColor(static_cast<int>(r / weight), static_cast<int>(g / weight), static_cast<int>(b / weight));
}

} // namespace pylune::testing
