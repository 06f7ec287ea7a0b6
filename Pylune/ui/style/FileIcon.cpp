/*
 * Draws the icon pixmaps for phone entries. pixmap() sends folders to folder() and everything else
 * to file(). folder() paints a two-tone folder in code and, unless the symbol is "folder.fill", a
 * white badge from Symbols on its front. file() paints the theme icon that iconName finds through
 * a MIME lookup by extension, memoized per extension. Both paint through cached(), which keys
 * QPixmapCache by what is shown, size and pixel ratio, and paints only on a miss.
 */
#include "ui/style/FileIcon.h"

#include "ui/style/Symbols.h"

#include <QHash>
#include <QIcon>
#include <QLinearGradient>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <cmath>
#include <functional>

namespace pylune {
namespace {

constexpr auto genericIcon = "application-x-generic";

// The system cyan and blue; folders look the same in both schemes.
const QColor folderFront(50, 173, 230);
const QColor folderBack(0, 122, 255);

QLinearGradient gradientOf(const QColor& color, const QRectF& rect) {
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, color.lighter(118));
    gradient.setColorAt(1, color.darker(104));
    return gradient;
}

void paintFolder(QPainter& painter, const QRectF& frame) {
    // Slightly wider than tall, filling the frame's width like the system folder glyph.
    const qreal width = frame.width() * 0.94;
    const qreal height = width * 0.78;
    const QRectF body(frame.center().x() - width / 2, frame.center().y() - height / 2, width, height);
    const qreal radius = width * 0.07;

    QPainterPath back;
    const qreal tabHeight = height * 0.16;
    const qreal tabWidth = width * 0.42;
    back.moveTo(body.left(), body.top() + radius);
    back.quadTo(body.left(), body.top(), body.left() + radius, body.top());
    back.lineTo(body.left() + tabWidth - tabHeight * 0.6, body.top());
    back.quadTo(body.left() + tabWidth, body.top(), body.left() + tabWidth + tabHeight * 0.4,
                body.top() + tabHeight);
    back.lineTo(body.right() - radius, body.top() + tabHeight);
    back.quadTo(body.right(), body.top() + tabHeight, body.right(), body.top() + tabHeight + radius);
    back.lineTo(body.right(), body.bottom() - radius);
    back.quadTo(body.right(), body.bottom(), body.right() - radius, body.bottom());
    back.lineTo(body.left() + radius, body.bottom());
    back.quadTo(body.left(), body.bottom(), body.left(), body.bottom() - radius);
    back.closeSubpath();
    painter.fillPath(back, gradientOf(folderBack, body));

    // The front starts 27% down and is 73% high, so its bottom meets the back's bottom and only
    // the tab and a strip of the back show above it.
    const QRectF front(body.left(), body.top() + height * 0.27, width, height * 0.73);
    QPainterPath frontPath;
    frontPath.addRoundedRect(front, radius, radius);
    painter.fillPath(frontPath, gradientOf(folderFront, front));
}

QPixmap cached(const QString& what, int size, qreal ratio,
               const std::function<void(QPainter&, QRectF)>& paint) {
    // The ratio is part of the key because pixmaps of one size at ratios 1 and 2 differ.
    const QString key = QStringLiteral("pylune-file-icon:%1:%2:%3").arg(what).arg(size).arg(ratio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) return pixmap;
    const int side = FileIcon::frame(size);
    // Physical pixels, rounded up: a 38 frame at ratio 1.5 gives a 57-pixel image, and
    // setDevicePixelRatio lets painting use the 38 logical units.
    QImage image(static_cast<int>(std::ceil(side * ratio)), static_cast<int>(std::ceil(side * ratio)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // The new image's contents are undefined, so it is cleared to transparent first.
    image.fill(Qt::transparent);
    {
        // The painter ends at the closing brace, before the image is converted.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        paint(painter, QRectF(0, 0, side, side));
    }
    pixmap = QPixmap::fromImage(image);
    // The cache may evict the pixmap later; the next call then paints it again.
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

} // namespace

QPixmap FileIcon::pixmap(const RemoteFile& entry, int size, qreal devicePixelRatio) {
    return entry.isFolder ? folder(entry.symbol(), size, devicePixelRatio)
                          : file(entry.name, size, devicePixelRatio);
}

QPixmap FileIcon::folder(std::string_view symbol, int size, qreal ratio) {
    const QString what =
        QStringLiteral("folder:") + QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size()));
    // The lambda captures by reference, which holds because cached() calls it before returning.
    return cached(what, size, ratio, [&](QPainter& painter, QRectF frame) {
        paintFolder(painter, frame);
        if (symbol == "folder.fill") return;
        // The badge side is 30% of size, at least 1: size 32 gives lround(9.6) = 10, centred 2.88
        // below the frame centre so it sits on the front panel.
        const int badge = std::max(1, static_cast<int>(std::lround(size * 0.3)));
        const QPixmap mark = Symbols::pixmap(symbol, badge, Qt::white, ratio);
        const QPointF centre = frame.center() + QPointF(0, size * 0.09);
        painter.setOpacity(0.8);
        painter.drawPixmap(QPointF(centre.x() - badge / 2.0, centre.y() - badge / 2.0), mark);
    });
}

QPixmap FileIcon::file(std::string_view name, int size, qreal ratio) {
    const QString icon = iconName(name);
    // Keyed by icon name, not file name, so every file with the same icon shares one pixmap.
    return cached(QStringLiteral("file:") + icon, size, ratio, [&](QPainter& painter, QRectF frame) {
        QIcon::fromTheme(icon).paint(&painter, frame.toAlignedRect());
    });
}

QString FileIcon::iconName(std::string_view name) {
    Symbols::useTheme();
    // Maps a lower-cased extension to its icon name, filled the first time each extension is seen,
    // so "A.JPG" and "b.jpg" share one lookup; an empty extension maps to the generic icon.
    static QHash<QString, QString> byExtension;
    const QString extension = QString::fromStdString(paths::extension(name)).toLower();
    if (const auto found = byExtension.constFind(extension); found != byExtension.constEnd()) return *found;

    QString result = genericIcon;
    if (!extension.isEmpty()) {
        // The MIME database is asked about a made-up name with only that extension, matched by
        // name alone since there is no content to read.
        const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("file.") + extension,
                                                               QMimeDatabase::MatchExtension);
        // The default type is what an unknown extension yields; it keeps the generic icon.
        if (type.isValid() && !type.isDefault()) {
            if (QIcon::hasThemeIcon(type.iconName()))
                result = type.iconName();
            else if (QIcon::hasThemeIcon(type.genericIconName()))
                result = type.genericIconName();
        }
    }
    byExtension.insert(extension, result);
    return result;
}

} // namespace pylune
