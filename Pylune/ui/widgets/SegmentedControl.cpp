/*
 * Groups Segment buttons in an exclusive QButtonGroup and lays them out side by side with no
 * spacing. The control paints the frame's fill and border, and each segment paints its own inset
 * fill, symbol and focus ring on top.
 */
#include "ui/widgets/SegmentedControl.h"

#include "ui/style/Appearance.h"
#include "ui/style/Symbols.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>
#include <QToolButton>

namespace pylune {
namespace {

using Tone = Appearance::Tone;

constexpr qreal frameRadius = 6;
constexpr qreal segmentRadius = 4;
// Between the frame and a segment's fill.
constexpr qreal inset = 2;

// A checkable tool button that paints only its symbol, never its text.
class Segment final : public QToolButton {
public:
    Segment(std::string symbol, int symbolSize, QWidget* parent)
        : QToolButton(parent)
        , symbol_(std::move(symbol)) {
        setCheckable(true);
        setAutoRaise(true);
        setToolButtonStyle(Qt::ToolButtonIconOnly);
        setIconSize(QSize(symbolSize, symbolSize));
        // Tab only: a mouse click does not take focus, so the focus ring does not stay behind
        // after clicking.
        setFocusPolicy(Qt::TabFocus);
        setAttribute(Qt::WA_Hover);
        // Expanding, so the segments share the control's width equally.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette& colours = palette();
        QPainterPath fill;
        // Inset 2 leaves a band of the frame around each segment's fill.
        fill.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), segmentRadius,
                            segmentRadius);
        QColor symbolColour = Appearance::color(Tone::primary, colours);
        if (isChecked()) {
            QColor accent = Appearance::color(Tone::accent, colours);
            if (!isEnabled()) accent.setAlphaF(0.45f);
            painter.fillPath(fill, accent);
            // The Active group's colour, whatever the window's state.
            symbolColour = colours.color(QPalette::Active, QPalette::HighlightedText);
        } else if (isEnabled() && underMouse()) {
            painter.fillPath(fill, Appearance::color(Tone::quaternaryFill, colours));
        }
        // A disabled checked segment keeps its light symbol on the faded accent; a disabled
        // unchecked one turns tertiary.
        if (!isEnabled() && !isChecked()) symbolColour = Appearance::color(Tone::tertiary, colours);
        const QPixmap picture =
            Symbols::pixmap(symbol_, iconSize().width(), symbolColour, devicePixelRatioF());
        // In logical pixels: a 16-pixel symbol at a ratio of 2 is 32 device pixels, but it is
        // centred as 16.
        const QSize shown = picture.deviceIndependentSize().toSize();
        painter.drawPixmap(
            QRect(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown), picture);
        if (hasFocus()) {
            painter.setPen(QPen(Appearance::color(Tone::accent, colours), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(fill);
        }
    }

private:
    std::string symbol_;
};

} // namespace

SegmentedControl::SegmentedControl(QWidget* parent)
    : QWidget(parent)
    , layout_(new QHBoxLayout(this))
    , group_(new QButtonGroup(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // Checking one segment unchecks the others; none is checked until the caller checks one.
    group_->setExclusive(true);
}

QToolButton* SegmentedControl::addSegment(const QString& title, std::string symbol, int symbolSize) {
    auto* segment = new Segment(std::move(symbol), symbolSize, this);
    // The title is never drawn; it serves as the button's text and its accessible name.
    segment->setText(title);
    segment->setAccessibleName(title);
    group_->addButton(segment);
    layout_->addWidget(segment);
    return segment;
}

void SegmentedControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    // Half a pixel in, so the 1-pixel border is not clipped at the widget's edge.
    frame.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), frameRadius, frameRadius);
    painter.fillPath(frame, Appearance::color(Tone::quaternaryFill, palette()));
    painter.setPen(QPen(Appearance::color(Tone::separator, palette()), 1));
    painter.drawPath(frame);
}

} // namespace pylune
