/*
 * Maps the symbol names used by the views to theme icon names and renders each one as a
 * single-colour pixmap. A call to pixmap() first makes sure the icon theme is set, then looks up
 * the table entry, falling back to a default when the name is unknown. It then reuses a cached
 * pixmap or draws a new one with drawn(). drawn() either tints the theme icon or places it inside
 * a ring, or cuts it out of a filled disc. icon() builds a QIcon from those pixmaps at ratios 1
 * and 2, in a normal and a disabled colour.
 */
#include "ui/style/Symbols.h"

#include <QDir>
#include <QPainter>
#include <QPixmapCache>
#include <array>
#include <cmath>

namespace pylune {
namespace {

using Enclosure = Symbols::Enclosure;

// Every symbol name of the views and every name RemoteFile::symbol() gives, with the Adwaita
// icon that stands for it.
constexpr std::array symbolTable{
    Symbols::Entry{"arrow.clockwise", "view-refresh-symbolic"},
    Symbols::Entry{"arrow.down.circle", "folder-download-symbolic", Enclosure::ring},
    Symbols::Entry{"arrow.down.doc", "document-save-symbolic"},
    Symbols::Entry{"arrow.down.to.line", "document-save-symbolic"},
    Symbols::Entry{"arrow.up.arrow.down", "mail-send-receive-symbolic"},
    Symbols::Entry{"arrow.up.circle", "send-to-symbolic", Enclosure::ring},
    Symbols::Entry{"arrow.up.doc", "document-send-symbolic"},
    Symbols::Entry{"arrow.up.to.line", "send-to-symbolic"},
    Symbols::Entry{"cable.connector", "media-removable-symbolic"},
    Symbols::Entry{"camera", "camera-photo-symbolic"},
    Symbols::Entry{"checkmark.circle.fill", "emblem-default-symbolic"},
    Symbols::Entry{"chevron.left", "go-previous-symbolic"},
    Symbols::Entry{"chevron.right", "go-next-symbolic"},
    Symbols::Entry{"doc", "text-x-generic-symbolic"},
    Symbols::Entry{"doc.on.doc", "edit-copy-symbolic"},
    Symbols::Entry{"doc.richtext", "x-office-document-symbolic"},
    Symbols::Entry{"doc.text", "emblem-documents-symbolic"},
    Symbols::Entry{"doc.zipper", "package-x-generic-symbolic"},
    Symbols::Entry{"eject", "media-eject-symbolic"},
    Symbols::Entry{"exclamationmark.circle", "emblem-important-symbolic"},
    Symbols::Entry{"film", "emblem-videos-symbolic"},
    Symbols::Entry{"folder", "folder-symbolic"},
    Symbols::Entry{"folder.badge.plus", "folder-new-symbolic"},
    Symbols::Entry{"folder.fill", "folder-symbolic"},
    Symbols::Entry{"info.circle", "help-about-symbolic"},
    Symbols::Entry{"internaldrive", "drive-harddisk-symbolic"},
    Symbols::Entry{"iphone.gen3", "phone-symbolic"},
    Symbols::Entry{"list.bullet", "view-list-bullet-symbolic"},
    Symbols::Entry{"magnifyingglass", "system-search-symbolic"},
    Symbols::Entry{"music.note", "emblem-music-symbolic"},
    Symbols::Entry{"photo", "image-x-generic-symbolic"},
    Symbols::Entry{"photo.on.rectangle", "emblem-photos-symbolic"},
    Symbols::Entry{"photo.on.rectangle.angled", "emblem-photos-symbolic"},
    Symbols::Entry{"sidebar.right", "sidebar-show-right-symbolic"},
    Symbols::Entry{"square.grid.2x2", "view-grid-symbolic"},
    Symbols::Entry{"xmark", "window-close-symbolic"},
    Symbols::Entry{"xmark.circle", "process-stop-symbolic", Enclosure::ring},
    Symbols::Entry{"xmark.circle.fill", "process-stop-symbolic", Enclosure::disc},
};

// Used by entry() when a name is not in the table; it must itself be a table symbol, or entry()
// drops to the first row.
constexpr std::string_view fallbackSymbol = "doc";

// The theme icon in `color`, keeping its shape's alpha (symbolic icons are one dark grey).
QImage tinted(const QIcon& icon, int pixels, const QColor& color) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    icon.paint(&painter, QRect(0, 0, pixels, pixels));
    // SourceIn keeps the alpha already painted and replaces the colour. The fill therefore lands
    // only on the icon's shape; without this mode the whole square would become `color`.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    return image;
}

// A plain entry is the tinted icon at full size. A ring is a stroked circle with the icon at 60%
// in its centre. A disc is a filled circle with the icon at 60% erased from it.
QImage drawn(const Symbols::Entry& entry, int pixels, const QColor& color) {
    const QIcon icon = QIcon::fromTheme(QString::fromLatin1(entry.iconName));
    if (entry.enclosure == Enclosure::none) return tinted(icon, pixels, color);

    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke grows with the size but never drops below one pixel. For example, 22 px gives
    // 1.87, 16 px gives 1.36, and 8 px gives 0.68, raised to 1.0.
    const qreal stroke = std::max(1.0, pixels * 0.085);
    // The circle is inset by half the stroke plus half a pixel so the pen's outer edge stays
    // inside the image. At 22 px the inset is 1.435 on each side.
    const QRectF circle =
        QRectF(image.rect())
            .adjusted(stroke / 2 + 0.5, stroke / 2 + 0.5, -stroke / 2 - 0.5, -stroke / 2 - 0.5);
    // The glyph is 60% of the square, rounded. At 22 px that is 13.2, rounded to 13, placed at
    // (22-13)/2 = 4 by integer division, so any odd leftover pixel falls to the right and bottom.
    const int glyph = std::max(1, static_cast<int>(std::lround(pixels * 0.6)));
    const QRect glyphRect((pixels - glyph) / 2, (pixels - glyph) / 2, glyph, glyph);
    if (entry.enclosure == Enclosure::ring) {
        painter.setPen(QPen(color, stroke));
        painter.drawEllipse(circle);
        painter.drawImage(glyphRect, tinted(icon, glyph, color));
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        // The disc is grown by half the stroke so its edge reaches the outer edge a ring of the
        // same size would have.
        painter.drawEllipse(circle.adjusted(-stroke / 2, -stroke / 2, stroke / 2, stroke / 2));
        // The glyph is cut out of the disc, so it shows whatever lies under the symbol.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        // Only the glyph's alpha matters here: DestinationOut removes the disc wherever the glyph
        // is opaque, whatever colour it was tinted.
        painter.drawImage(glyphRect, tinted(icon, glyph, Qt::black));
    }
    return image;
}

} // namespace

std::span<const Symbols::Entry> Symbols::table() {
    return symbolTable;
}

// This is a linear search where the first match wins. The returned reference points into the
// static table, so it stays valid for the whole run.
const Symbols::Entry& Symbols::entry(std::string_view symbol) {
    for (const auto& row : symbolTable)
        if (row.symbol == symbol) return row;
    for (const auto& row : symbolTable)
        if (row.symbol == fallbackSymbol) return row;
    return symbolTable.front();
}

void Symbols::useTheme() {
    // A function-local static runs the lambda once per process. Later calls only read `done`.
    static const bool done = [] {
        QStringList paths = QIcon::themeSearchPaths();
        // The system icon folders are appended only if they exist and are not already searched, so
        // the search path never gains duplicates.
        for (const auto* dir : {"/usr/share/icons", "/usr/local/share/icons"})
            if (!paths.contains(dir) && QDir(dir).exists()) paths << dir;
        QIcon::setThemeSearchPaths(paths);
        QIcon::setThemeName("Adwaita");
        QIcon::setFallbackThemeName("hicolor");
        return true;
    }();
    (void)done;
}

QPixmap Symbols::pixmap(std::string_view symbol, int size, const QColor& color, qreal devicePixelRatio) {
    useTheme();
    const Entry& row = entry(symbol);
    // Device pixels are rounded up so a fractional ratio never draws too small. For example, size
    // 16 at ratio 1.5 gives 24, and at 1.25 gives 20. A minimum of 1 keeps the image non-empty.
    const int pixels = std::max(1, static_cast<int>(std::ceil(size * devicePixelRatio)));
    // The key uses the icon name rather than the symbol, so symbols that share an icon and an
    // enclosure (for example "folder" and "folder.fill") share one cached pixmap. The colour goes
    // in as hex ARGB, so alpha counts too.
    const QString key = QStringLiteral("pylune-symbol:%1:%2:%3:%4:%5")
                            .arg(QString::fromLatin1(row.iconName))
                            .arg(pixels)
                            .arg(devicePixelRatio)
                            .arg(color.rgba(), 0, 16)
                            .arg(static_cast<int>(row.enclosure));
    QPixmap cached;
    if (!QPixmapCache::find(key, &cached)) {
        cached = QPixmap::fromImage(drawn(row, pixels, color));
        // With the ratio set, the pixmap lays out at `size` logical pixels while holding `pixels`
        // device pixels.
        cached.setDevicePixelRatio(devicePixelRatio);
        // The cache may evict the entry later; the next call then simply draws it again.
        QPixmapCache::insert(key, cached);
    }
    return cached;
}

QIcon Symbols::icon(std::string_view symbol, const QPalette& palette, int size) {
    // The active window-text colour is used for the normal state, and the disabled one for the
    // disabled state.
    return icon(symbol, size, palette.color(QPalette::Active, QPalette::WindowText),
                palette.color(QPalette::Disabled, QPalette::WindowText));
}

QIcon Symbols::icon(std::string_view symbol, int size, const QColor& normal, const QColor& disabled) {
    QIcon result;
    // Two ratios let the QIcon pick a sharp pixmap on both standard and double-density screens.
    for (const qreal ratio : {1.0, 2.0}) {
        result.addPixmap(pixmap(symbol, size, normal, ratio), QIcon::Normal);
        result.addPixmap(pixmap(symbol, size, disabled, ratio), QIcon::Disabled);
    }
    return result;
}

} // namespace pylune
