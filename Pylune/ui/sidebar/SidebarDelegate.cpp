/*
 * Sizes and paints each sidebar row by the kind read from KindRole: the device header, section
 * headers, and every other kind as a label row. sizeHint and the painters share the same constants
 * and helpers for edges and the header stack, so each element lands in the space reserved for it.
 * Changing a size in one place without the other misplaces text. paint wraps every row in a
 * painter save and restore, so the font, pen and brush one kind sets do not leak into the next.
 * statusDotRect repeats the header's layout arithmetic so the dot's place is available outside
 * painting.
 */
#include "ui/sidebar/SidebarDelegate.h"

#include "ui/sidebar/SidebarModel.h"
#include "ui/style/Appearance.h"
#include "ui/style/FocusRing.h"
#include "ui/style/PlainText.h"
#include "ui/style/Symbols.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace pylune {
namespace {

using Kind = SidebarModel::Kind;
using Tone = Appearance::Tone;

// Space above and below the header's contents.
constexpr int headerPadding = 10;
// Horizontal gap between the header symbol and its text column.
constexpr int headerSpacing = 11;
// Vertical gap between the device name line and the status line.
constexpr int headerLineSpacing = 4;
// Gap between the status dot and the status text.
constexpr int statusSpacing = 4;
// Gap between a label's symbol and its title, and between the title and the count.
constexpr int labelSpacing = 8;
// Between a row's highlight and the next row's.
constexpr int rowGap = 1;
// The highlight fill and the focus ring share this corner radius so their outlines match.
constexpr qreal highlightRadius = 6;

// Fonts are built on each call rather than kept, so sizeHint and the painters always measure with
// the same fonts.
QFont nameFont() {
    return Appearance::font(Appearance::TextStyle::body, QFont::DemiBold);
}
QFont statusFont() {
    return Appearance::font(Appearance::TextStyle::caption);
}
QFont sectionFont() {
    return Appearance::font(11, QFont::DemiBold);
}
QFont labelFont() {
    return Appearance::font(Appearance::TextStyle::body);
}
QFont countFont() {
    return Appearance::font(Appearance::TextStyle::caption);
}

// A missing or non-integer KindRole converts to 0 and is read as the Kind whose value is 0.
Kind kindOf(const QModelIndex& index) {
    return static_cast<Kind>(index.data(SidebarModel::KindRole).toInt());
}

// The extra space a label row has above and below it.
int labelPadding(Kind kind) {
    // Storage rows get 4 pixels above and below, other labels get 3. With labelHeight 22 and
    // rowGap 1, a storage row is 22 + 2 + 8 = 32 tall and a favourite is 30.
    return kind == Kind::storage ? 4 : 3;
}

// The Transfers row is a section of its own, without a header: the space a header would open
// sets it apart from the rows above.
int sectionGap(Kind kind) {
    // With the 10-pixel gap, the Transfers row is 10 + 22 + 2 + 6 = 40 tall.
    return kind == Kind::transfers ? 10 : 0;
}

// Content steps in by the highlight inset plus the padding inside it, 18 pixels in all, so it
// starts inside the highlight.
int contentLeft(const QRect& row) {
    return row.left() + SidebarDelegate::inset + SidebarDelegate::padding;
}

// QRect::right is the last pixel column, not left plus width, which is why callers add 1 when
// turning it back into a width.
int contentRight(const QRect& row) {
    return row.right() - SidebarDelegate::inset - SidebarDelegate::padding;
}

// The stack is the name line, the line gap and the status line; the device header centres it
// vertically.
int headerStackHeight() {
    return QFontMetrics(nameFont()).height() + headerLineSpacing + QFontMetrics(statusFont()).height();
}

void drawSymbol(QPainter* painter, const QWidget* widget, const QString& symbol, const QRect& box,
                const QColor& color) {
    // The pixmap is rendered at the screen's pixel ratio so symbols are sharp on high-density
    // displays. Without a widget, the painter's device supplies the ratio.
    const qreal ratio = widget ? widget->devicePixelRatioF() : painter->device()->devicePixelRatioF();
    painter->drawPixmap(box.topLeft(), Symbols::pixmap(symbol.toStdString(), box.width(), color, ratio));
}

} // namespace

SidebarDelegate::SidebarDelegate(QObject* parent)
    : QStyledItemDelegate(parent) {}

QSize SidebarDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int width = option.rect.width();
    switch (kindOf(index)) {
    case Kind::device:
        // The header is the taller of the symbol and the text stack, plus padding above and below:
        // a 30-pixel stack gives 2 × 10 + 30 = 50.
        return {width, 2 * headerPadding + std::max(headerSymbol, headerStackHeight())};
    case Kind::section:
        // 12 pixels above the title and 4 below; paintSection aligns the title against that bottom
        // 4.
        return {width, 12 + QFontMetrics(sectionFont()).height() + 4};
    default:
        // Width comes from the option; only the height depends on the kind.
        return {width,
                sectionGap(kindOf(index)) + labelHeight + 2 * rowGap + 2 * labelPadding(kindOf(index))};
    }
}

QRect SidebarDelegate::statusDotRect(const QRect& row) {
    // Same arithmetic as paintDevice: the stack is centred, the status line follows the name line
    // and the gap, and the dot is centred on that line.
    const int stackTop = row.top() + (row.height() - headerStackHeight()) / 2;
    const int statusTop = stackTop + QFontMetrics(nameFont()).height() + headerLineSpacing;
    const int statusHeight = QFontMetrics(statusFont()).height();
    // Equals paintDevice's textLeft, since symbol.right() + 1 is contentLeft plus headerSymbol.
    const int left = contentLeft(row) + headerSymbol + headerSpacing;
    return {left, statusTop + (statusHeight - statusDot) / 2, statusDot, statusDot};
}

void SidebarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    painter->save();
    // Antialiasing smooths the rounded highlight and the dot. The surrounding save and restore
    // confine it, and each kind's pen, brush and font, to this row.
    painter->setRenderHint(QPainter::Antialiasing);
    switch (kindOf(index)) {
    case Kind::device:
        paintDevice(painter, option, index);
        break;
    case Kind::section:
        paintSection(painter, option, index);
        break;
    default:
        paintLabel(painter, option, index);
        break;
    }
    painter->restore();
}

void SidebarDelegate::paintDevice(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    const QRect row = option.rect;
    const QPalette& palette = option.palette;
    // The connected flag picks both the symbol's tone and the dot's colour.
    const bool connected = index.data(SidebarModel::ConnectedRole).toBool();

    const QRect symbol(contentLeft(row), row.top() + (row.height() - headerSymbol) / 2, headerSymbol,
                       headerSymbol);
    drawSymbol(painter, option.widget, index.data(SidebarModel::SymbolRole).toString(), symbol,
               Appearance::color(connected ? Tone::primary : Tone::secondary, palette));

    const int textLeft = symbol.right() + 1 + headerSpacing;
    // Widths are clamped at 0, so a list narrower than the symbol gives an empty text box rather
    // than a negative one.
    const int textWidth = std::max(0, contentRight(row) - textLeft);
    const QFontMetrics nameMetrics(nameFont());
    const int stackTop = row.top() + (row.height() - headerStackHeight()) / 2;
    painter->setFont(nameFont());
    painter->setPen(Appearance::color(Tone::primary, palette));
    painter->drawText(
        QRect(textLeft, stackTop, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
        nameMetrics.elidedText(PlainText::oneLine(index.data().toString()), Qt::ElideRight, textWidth));

    const QRect dot = statusDotRect(row);
    QColor dotColor = Appearance::color(Tone::secondary, palette);
    // The off dot is the secondary tone at 40% of its own alpha; a connected device gets the green
    // tone instead.
    dotColor.setAlphaF(dotColor.alphaF() * 0.4f);
    painter->setPen(Qt::NoPen);
    painter->setBrush(connected ? Appearance::color(Tone::green, palette) : dotColor);
    painter->drawEllipse(QRectF(dot));

    const QFontMetrics statusMetrics(statusFont());
    const int statusLeft = dot.right() + 1 + statusSpacing;
    const int statusTop = stackTop + nameMetrics.height() + headerLineSpacing;
    const int statusWidth = std::max(0, contentRight(row) - statusLeft);
    painter->setFont(statusFont());
    painter->setPen(Appearance::color(Tone::secondary, palette));
    painter->drawText(QRect(statusLeft, statusTop, statusWidth, statusMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      statusMetrics.elidedText(index.data(SidebarModel::DetailRole).toString(),
                                               Qt::ElideRight, statusWidth));
}

void SidebarDelegate::paintSection(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    const QRect row = option.rect;
    const QFontMetrics metrics(sectionFont());
    // The title box sits 4 pixels above the row's exclusive bottom, bottom() + 1, matching the 4
    // pixels sizeHint reserves below it.
    const QRect text(contentLeft(row), row.bottom() + 1 - 4 - metrics.height(),
                     contentRight(row) - contentLeft(row), metrics.height());
    painter->setFont(sectionFont());
    painter->setPen(Appearance::color(Tone::secondary, option.palette));
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                      metrics.elidedText(index.data().toString(), Qt::ElideRight, text.width()));
}

void SidebarDelegate::paintLabel(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const Kind kind = kindOf(index);
    // The Transfers row's extra gap is cut from the top, so the gap stays empty and the highlight
    // and content sit below it.
    const QRect row = option.rect.adjusted(0, sectionGap(kind), 0, 0);
    const QPalette& palette = option.palette;
    const bool placeholder = kind == Kind::placeholder;

    // Inset from the list's edges and 1 pixel short of the row top and bottom, adjacent highlights
    // are 2 pixels apart.
    const QRect highlight = row.adjusted(inset, rowGap, -inset, -rowGap);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    // Placeholders get no hover fill or focus ring; their model flags also make them unselectable.
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver) && !placeholder;
    if (selected || hovered) {
        QColor fill = selected ? Appearance::color(Tone::accent, palette)
                               : Appearance::color(Tone::quaternaryFill, palette);
        // The selected fill is the accent at 32% opacity on a dark palette and 18% on a light one;
        // hover uses the quaternary fill unchanged.
        if (selected) fill.setAlphaF(Appearance::isDark(palette) ? 0.32f : 0.18f);
        QPainterPath path;
        path.addRoundedRect(QRectF(highlight), highlightRadius, highlightRadius);
        painter->fillPath(path, fill);
    }
    // The row the keys are on, while the list has the keyboard.
    if (option.state.testFlag(QStyle::State_HasFocus) && !placeholder)
        FocusRing::paint(*painter, QRectF(highlight), highlightRadius, palette);

    const QRect symbol(contentLeft(row), row.top() + (row.height() - labelSymbol) / 2, labelSymbol,
                       labelSymbol);
    drawSymbol(painter, option.widget, index.data(SidebarModel::SymbolRole).toString(), symbol,
               Appearance::color(placeholder ? Tone::tertiary : Tone::accent, palette));

    // The count takes space from the right edge first, and the title gets what remains.
    int right = contentRight(row);
    const QString count = index.data(SidebarModel::DetailRole).toString();
    if (!count.isEmpty()) {
        const QFontMetrics metrics(countFont());
        const int width = metrics.horizontalAdvance(count);
        painter->setFont(countFont());
        painter->setPen(Appearance::color(Tone::secondary, palette));
        // right is inclusive, so the box starts at right - width + 1 and ends on it. With right at
        // 200 and a 14-pixel count, the box spans 187 to 200 and the title ends at 200 - 14 - 8 =
        // 178.
        painter->drawText(QRect(right - width + 1, row.top(), width, row.height()),
                          Qt::AlignRight | Qt::AlignVCenter, count);
        right -= width + labelSpacing;
    }

    const int left = symbol.right() + 1 + labelSpacing;
    const QFontMetrics metrics(labelFont());
    painter->setFont(labelFont());
    painter->setPen(Appearance::color(placeholder ? Tone::tertiary : Tone::primary, palette));
    // The same inclusive width, clamped at 0 for narrow lists, serves both the box and the
    // elision.
    painter->drawText(QRect(left, row.top(), std::max(0, right - left + 1), row.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      metrics.elidedText(PlainText::oneLine(index.data().toString()), Qt::ElideRight,
                                         std::max(0, right - left + 1)));
}

} // namespace pylune
