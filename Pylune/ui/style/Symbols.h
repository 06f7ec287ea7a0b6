#pragma once

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <span>
#include <string_view>

namespace pylune {

// The pictures the views name by symbol ("iphone.gen3", "eject", "folder.fill", …), drawn from
// one table of freedesktop icon names in the Adwaita theme. Symbolic icons are single-colour
// shapes, so every one is drawn in a colour the caller gives (usually a tone of the palette it
// sits on); some symbols are a theme icon inside a ring or a disc, as the name says.
class Symbols {
public:
    Symbols() = delete;

    enum class Enclosure { none, ring, disc };
    struct Entry {
        std::string_view symbol;
        const char* iconName;
        Enclosure enclosure = Enclosure::none;
    };

    // Every symbol the interface uses.
    static std::span<const Entry> table();
    // The entry of `symbol`; unknown names fall back to the plain document, so nothing is blank.
    static const Entry& entry(std::string_view symbol);

    // Makes the Adwaita theme the icon theme of the process (also on platforms with no theme of
    // their own, such as the offscreen one). Idempotent; every lookup here calls it.
    static void useTheme();

    // The symbol as a square of `size` device-independent pixels in `color`.
    static QPixmap pixmap(std::string_view symbol, int size, const QColor& color,
                          qreal devicePixelRatio = 1.0);
    // An icon that draws in the palette's text colour, and in its disabled text colour when
    // disabled; make it again when the palette changes.
    static QIcon icon(std::string_view symbol, const QPalette& palette, int size = 16);
    static QIcon icon(std::string_view symbol, int size, const QColor& normal, const QColor& disabled);
};

} // namespace pylune
