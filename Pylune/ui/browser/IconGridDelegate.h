#pragma once

#include <QStyledItemDelegate>

namespace pylune {

// The tiles of the icon grid, painted (no widget per tile) from a FileTableModel's first
// column: the icon at 56 in a 66-high frame, the name at 12 points in at most two centred
// lines, then "Folder" or the size at 10 points in the secondary tone; a selected tile has a
// rounded background of the accent colour at 16 %. The whole tile rectangle is the item.
class IconGridDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int minimumColumnWidth = 125;
    static constexpr int maximumColumnWidth = 150;
    static constexpr int columnSpacing = 18;
    static constexpr int rowSpacing = 22;
    static constexpr int gridPadding = 24;
    // Of the selected tile's background, and of the focus ring around a tile.
    static constexpr qreal cornerRadius = 8;

    using QStyledItemDelegate::QStyledItemDelegate;

    // The tile width when the grid is `viewportWidth` wide: as many columns as fit, each
    // between the minimum and the maximum.
    static int columnWidth(int viewportWidth);
    static int tileHeight();

    void setColumnWidth(int width) { columnWidth_ = width; }
    int columnWidth() const { return columnWidth_; }

    // The name as the tile shows it: at most two lines, the second cut with "…".
    static QStringList nameLines(const QString& name, const QFont& font, int width);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int columnWidth_ = minimumColumnWidth;
};

} // namespace pylune
