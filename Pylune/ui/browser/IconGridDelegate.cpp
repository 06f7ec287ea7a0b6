/*
 * Paints the icon grid's tiles and works out their size. The static columnWidth turns a viewport
 * width into one tile width, and sizeHint returns whatever width was last passed to setColumnWidth
 * (the minimum until then), with the same tileHeight for every index. paint stacks three bands
 * inside the padded tile: the icon centred in its frame, up to two name lines from nameLines, then
 * the subtitle. The name band has a fixed height, so every subtitle sits at the same height
 * whatever the name's length.
 */
#include "ui/browser/IconGridDelegate.h"

#include "ui/browser/FileTableModel.h"
#include "ui/style/Appearance.h"
#include "ui/style/FileIcon.h"
#include "ui/style/PlainText.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <algorithm>

namespace pylune {
namespace {

constexpr int padding = 10;
constexpr int iconSize = 56;
constexpr int iconFrameHeight = 66;
constexpr int stackSpacing = 9;
constexpr int nameFrameHeight = 32;

QFont nameFont() {
    return Appearance::font(12);
}

QFont subtitleFont() {
    return Appearance::font(10);
}

} // namespace

// Counts the columns that fit with their spacing, then shares the room among them and clamps. For
// 330: available is 282, count is (282 + 18) / 143 = 2, and width is (282 − 18) / 2 = 132. For 600
// the share is 172, clamped to 150. Below about 173 the result is the 125 minimum, wider than the
// room.
int IconGridDelegate::columnWidth(int viewportWidth) {
    const int available = std::max(0, viewportWidth - 2 * gridPadding);
    const int count = std::max(1, (available + columnSpacing) / (minimumColumnWidth + columnSpacing));
    const int width = (available - columnSpacing * (count - 1)) / count;
    return std::clamp(width, minimumColumnWidth, maximumColumnWidth);
}

// Adds padding 10, icon frame 66, gap 9, name frame 32, gap 9, one subtitle line and padding 10:
// 136 plus the subtitle font's height.
int IconGridDelegate::tileHeight() {
    return padding + iconFrameHeight + stackSpacing + nameFrameHeight + stackSpacing +
           QFontMetrics(subtitleFont()).height() + padding;
}

QStringList IconGridDelegate::nameLines(const QString& name, const QFont& font, int width) {
    const QString text = PlainText::oneLine(name);
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignHCenter);
    // A long name with no spaces is broken mid-word rather than running past the tile.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    // The first line keeps only its own laid-out text. The second takes everything from its start
    // onward, so a name that would need three lines ends in "…".
    while (lines.size() < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (lines.size() == 1) {
            // The last line shown takes the rest of the name, cut to fit.
            lines << QFontMetrics(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

void IconGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    // Saved and restored so the font, pen and antialiasing set here do not carry into the view's
    // other painting.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect tile = option.rect;
    const QPalette& palette = option.palette;

    if (option.state & QStyle::State_Selected) {
        QColor fill = Appearance::color(Appearance::Tone::accent, palette);
        fill.setAlphaF(0.16f);
        QPainterPath background;
        // The half-pixel inset keeps the antialiased edge of the rounded rectangle inside the
        // tile.
        background.addRoundedRect(QRectF(tile).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
        painter->fillPath(background, fill);
    }

    const QRect inner = tile.adjusted(padding, padding, -padding, -padding);
    const QRect iconFrame(inner.left(), inner.top(), inner.width(), iconFrameHeight);
    // The pixmap is rendered at the device's pixel ratio so it stays sharp on high-density
    // screens; with no device it uses 1.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    QPixmap icon;
    if (const auto* model = qobject_cast<const FileTableModel*>(index.model()))
        if (const auto file = model->fileAt(index.row())) icon = FileIcon::pixmap(*file, iconSize, ratio);
    // The item's decoration icon is used when the model is not a FileTableModel, has no file at
    // that row, or gives no pixmap.
    if (icon.isNull())
        icon = index.data(Qt::DecorationRole)
                   .value<QIcon>()
                   .pixmap(QSize(FileIcon::frame(iconSize), FileIcon::frame(iconSize)), ratio);
    // This is the logical size, the pixel size divided by the ratio, so the centring works in the
    // same units as the tile.
    const QSizeF shown = icon.deviceIndependentSize();
    painter->drawPixmap(QPointF(iconFrame.center().x() + 1 - shown.width() / 2,
                                iconFrame.center().y() + 1 - shown.height() / 2),
                        icon);

    const QFont font = nameFont();
    const QFontMetrics metrics(font);
    painter->setFont(font);
    painter->setPen(Appearance::color(Appearance::Tone::primary, palette));
    // bottom() is top + height − 1, so the + 1 starts the name just below the frame.
    int y = iconFrame.bottom() + 1 + stackSpacing;
    const QStringList lines = nameLines(index.data(Qt::DisplayRole).toString(), font, inner.width());
    for (qsizetype i = 0; i < lines.size(); ++i)
        painter->drawText(
            QRect(inner.left(), y + static_cast<int>(i) * metrics.height(), inner.width(), metrics.height()),
            Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, lines[i]);
    // The step is the fixed name frame, not the lines drawn, so one-line and two-line names put
    // the subtitle in the same place.
    y += nameFrameHeight + stackSpacing;

    const QFont small = subtitleFont();
    painter->setFont(small);
    painter->setPen(Appearance::color(Appearance::Tone::secondary, palette));
    painter->drawText(QRect(inner.left(), y, inner.width(), QFontMetrics(small).height()),
                      Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
                      index.data(FileTableModel::SubtitleRole).toString());
    painter->restore();
}

QSize IconGridDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {columnWidth_, tileHeight()};
}

} // namespace pylune
