#pragma once

#include "device/RemoteFile.h"

#include <QPixmap>
#include <QString>
#include <string_view>

namespace pylune {

// The icon of one phone entry. Folders are a two-tone folder (a cyan front over a blue back),
// badged with the entry's symbol when it is a well-known folder; files show the theme's icon
// for the type their extension names. Every icon sits centred in a square of size + 6.
// Pixmaps are cached by what they show (folder badge or file type), size and pixel ratio, so a
// grid of thousands of entries draws a handful of distinct pixmaps.
class FileIcon {
public:
    FileIcon() = delete;

    static int frame(int size) { return size + 6; }

    static QPixmap pixmap(const RemoteFile& file, int size, qreal devicePixelRatio = 1.0);
    // A folder whose RemoteFile::symbol() is `symbol` ("folder.fill": no badge).
    static QPixmap folder(std::string_view symbol, int size, qreal devicePixelRatio = 1.0);
    // A file called `name`.
    static QPixmap file(std::string_view name, int size, qreal devicePixelRatio = 1.0);

    // The theme icon name for a file called `name`: its type's icon, else that type's generic
    // icon, else the generic data icon.
    static QString iconName(std::string_view name);
};

} // namespace pylune
