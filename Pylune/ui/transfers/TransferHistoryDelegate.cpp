/*
 * Paints one transfer per row and turns clicks and hovers on the row's links and stop button into
 * targets. Geometry lives only in layout(). paint() draws into its rects, sizeHint() takes its
 * height, and targetAt() tests its rects for editorEvent(), helpEvent() and the owner's cursor. As
 * a result, what is drawn and what is hit always agree. A row's height depends on how the status
 * text wraps at the row width and on which links are present.
 */
#include "ui/transfers/TransferHistoryDelegate.h"

#include "ui/style/Appearance.h"
#include "ui/style/Symbols.h"
#include "ui/transfers/TransferHistoryModel.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QToolTip>
#include <algorithm>

namespace pylune {
namespace {

using Tone = Appearance::Tone;
using State = TransferJob::State;

constexpr int inset = 18;
constexpr int spacing = 12;
constexpr int textSpacing = 5;
constexpr int iconSize = 22;
constexpr int stopSize = 16;
// The stop button's hit area is 22 px, wider than its 16 px glyph.
constexpr int stopFrame = 22;
// The divider starts where the text column starts: 18 inset + 22 icon + 12 spacing = 52.
constexpr int dividerInset = 52;

const QString recoveryText = QStringLiteral("Show unfinished download");
const QString resultText = QStringLiteral("Show in Folder");
const QString stopToolTip = QStringLiteral("Stop transfer");

QFont titleFont() {
    return Appearance::font(Appearance::TextStyle::body, QFont::Medium);
}

QFont captionFont() {
    return Appearance::font(Appearance::TextStyle::caption);
}

// The status text laid out to wrap at `width`, breaking inside a word (a long file name) when a
// word alone is wider than the line.
void layOut(QTextLayout& layout, int width) {
    // Each line gets the full width and is stacked under the previous one, so the layout's
    // bounding rect gives the wrapped height.
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
}

struct StateIcon {
    const char* symbol;
    Tone tone;
};

// A completed job shows a green check and a failed job an orange exclamation mark. Every other
// state shows a direction arrow in a ring.
StateIcon stateIcon(const TransferHistoryModel::Row& row) {
    if (row.state == State::completed) return {"checkmark.circle.fill", Tone::green};
    if (row.state == State::failed) return {"exclamationmark.circle", Tone::orange};
    return {row.upload ? "arrow.up.circle" : "arrow.down.circle", Tone::secondary};
}

const TransferHistoryModel::Row* rowOf(const QModelIndex& index) {
    // For any other model the cast yields null, and layout() then returns an empty Layout with
    // height 0.
    const auto* model = qobject_cast<const TransferHistoryModel*>(index.model());
    return model ? model->rowAt(index.row()) : nullptr;
}

} // namespace

TransferHistoryDelegate::TransferHistoryDelegate(QObject* parent)
    : QStyledItemDelegate(parent) {}

TransferHistoryDelegate::Layout TransferHistoryDelegate::layout(const QRect& rect, const QModelIndex& index) {
    Layout result;
    const auto* row = rowOf(index);
    if (!row) return result;
    const QRect inner = rect.adjusted(inset, inset, -inset, -inset);
    result.icon = QRect(inner.left(), inner.top(), iconSize, iconSize);
    // inner.right() + 1 is one past the content. For a 380-wide row at x 0, the content spans
    // 18..361, so the stop frame starts at 362 - 22 = 340.
    if (row->active) result.stop = QRect(inner.right() + 1 - stopFrame, inner.top(), stopFrame, stopFrame);
    // For that row the text starts at 52 and ends at 340 - 12 = 328 when active (width 276), or at
    // 362 when not (width 310).
    const int textLeft = result.icon.right() + 1 + spacing;
    const int textRight = row->active ? result.stop.left() - spacing : inner.right() + 1;
    // A minimum of 1 keeps the wrap width positive on very narrow rects.
    const int width = std::max(1, textRight - textLeft);

    const QFontMetrics title(titleFont());
    const QFontMetrics caption(captionFont());
    int y = inner.top();
    result.title = QRect(textLeft, y, width, title.height());
    y += title.height() + textSpacing;
    QTextLayout status(row->status, captionFont());
    layOut(status, width);
    const int statusHeight = static_cast<int>(std::ceil(status.boundingRect().height()));
    // The status slot is always at least one caption line high, even when the status is empty.
    result.status = QRect(textLeft, y, width, std::max(statusHeight, caption.height()));
    y += result.status.height();
    // Each link adds spacing and one caption line. Its rect is only as wide as its text, so the
    // blank space after it is not clickable.
    const auto link = [&](const QString& text) {
        y += textSpacing;
        const QRect area(textLeft, y, std::min(width, caption.horizontalAdvance(text)), caption.height());
        y += caption.height();
        return area;
    };
    if (row->recovery) result.recovery = link(recoveryText);
    if (row->firstResult) result.result = link(resultText);
    // A short text block still leaves room for the full icon.
    const int contentBottom = std::max(y, result.icon.bottom() + 1);
    // The extra pixel below the bottom inset holds the divider. For example, content ending at y
    // 60 in a row at top 0 gives height 79, and paint() draws the divider at 78.
    result.height = contentBottom - rect.top() + inset + 1;
    return result;
}

TransferHistoryDelegate::Target TransferHistoryDelegate::targetAt(const QRect& rect, const QModelIndex& index,
                                                                  const QPoint& point) {
    const Layout l = layout(rect, index);
    // The stop button is checked first. A missing link or button has a null rect, which contains
    // no point.
    if (l.stop.contains(point)) return Target::stop;
    if (l.recovery.contains(point)) return Target::recovery;
    if (l.result.contains(point)) return Target::result;
    return Target::none;
}

void TransferHistoryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    const auto* row = rowOf(index);
    if (!row) return;
    const Layout l = layout(option.rect, index);
    const QPalette& palette = option.palette;
    // Pixmaps are drawn at the device's ratio so they stay sharp on dense screens; 1.0 is used
    // when there is no device.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->save();

    const StateIcon icon = stateIcon(*row);
    painter->drawPixmap(l.icon.topLeft(),
                        Symbols::pixmap(icon.symbol, iconSize, Appearance::color(icon.tone, palette), ratio));

    painter->setFont(titleFont());
    painter->setPen(Appearance::color(Tone::primary, palette));
    // The title is kept to one line: newlines become spaces, and the text is elided at the right
    // edge of its slot.
    painter->drawText(
        l.title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        QFontMetrics(titleFont())
            .elidedText(QString(row->title).replace('\n', ' '), Qt::ElideRight, l.title.width()));

    // The status is laid out again at the same width used in layout(), so it wraps exactly as it
    // was measured.
    QTextLayout status(row->status, captionFont());
    layOut(status, l.status.width());
    painter->setPen(Appearance::color(Tone::secondary, palette));
    status.draw(painter, l.status.topLeft());

    painter->setFont(captionFont());
    painter->setPen(Appearance::color(Tone::accent, palette));
    if (!l.recovery.isNull()) painter->drawText(l.recovery, Qt::AlignLeft | Qt::AlignVCenter, recoveryText);
    if (!l.result.isNull()) painter->drawText(l.result, Qt::AlignLeft | Qt::AlignVCenter, resultText);

    if (!l.stop.isNull()) {
        // QRect::center of a 22-wide frame at 340 is 350. Adding 1 and subtracting 8 puts the 16
        // px glyph at 343, leaving 3 px on each side.
        const QPoint at(l.stop.center().x() + 1 - stopSize / 2, l.stop.center().y() + 1 - stopSize / 2);
        painter->drawPixmap(at, Symbols::pixmap("xmark.circle", stopSize,
                                                Appearance::color(Tone::secondary, palette), ratio));
    }

    painter->setPen(QPen(Appearance::color(Tone::separator, palette), 1));
    const int bottom = option.rect.top() + l.height - 1;
    painter->drawLine(option.rect.left() + dividerInset, bottom, option.rect.right(), bottom);
    painter->restore();
}

QSize TransferHistoryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    (void)option;
    // The row is measured at the top of a rect of the current row width, so the height does not
    // depend on where the row sits.
    return {rowWidth_, layout(QRect(0, 0, rowWidth_, 0), index).height};
}

bool TransferHistoryDelegate::editorEvent(QEvent* event, QAbstractItemModel*,
                                          const QStyleOptionViewItem& option, const QModelIndex& index) {
    // Only a left-button release on a target is consumed. Every other event returns false and goes
    // on to the view.
    if (event->type() != QEvent::MouseButtonRelease) return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const Target target = targetAt(option.rect, index, mouse->position().toPoint());
    if (target == Target::none) return false;
    // A hit is still consumed when no callback is set.
    if (activated) activated(index.row(), target);
    return true;
}

bool TransferHistoryDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                        const QStyleOptionViewItem& option, const QModelIndex& index) {
    // A tooltip shows only over the stop button. Anywhere else, any open tooltip is hidden, and
    // the event still counts as handled.
    if (event->type() == QEvent::ToolTip && targetAt(option.rect, index, event->pos()) == Target::stop) {
        QToolTip::showText(event->globalPos(), stopToolTip, view);
        return true;
    }
    QToolTip::hideText();
    return true;
}

} // namespace pylune
