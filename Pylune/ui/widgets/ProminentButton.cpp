/*
 * Paints a push button as a capsule of the accent colour with a white title, sized to its title
 * but never narrower than 96 or other than 32 high. paintEvent picks the fill from its state and
 * adds a ring while it has focus; minimumSizeHint equals sizeHint, so layouts never squeeze it.
 */
#include "ui/widgets/ProminentButton.h"

#include "ui/style/Appearance.h"

#include <QPainter>
#include <QPainterPath>

namespace pylune {
namespace {

constexpr int buttonHeight = 32;
constexpr int horizontalPadding = 22;
constexpr int narrowest = 96;

} // namespace

ProminentButton::ProminentButton(const QString& title, QWidget* parent)
    : QPushButton(title, parent) {
    setFont(Appearance::font(13, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ProminentButton::sizeHint() const {
    const int title = fontMetrics().horizontalAdvance(text());
    // A title 40 wide gives max(96, 84) = 96; one 80 wide gives 124.
    return {std::max(narrowest, title + 2 * horizontalPadding), buttonHeight};
}

void ProminentButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colors = palette();
    QColor fill = Appearance::color(Appearance::Tone::accent, colors);
    // Disabled wins over pressed, and pressed over hovered.
    if (!isEnabled())
        fill.setAlphaF(0.4f);
    else if (isDown())
        fill = fill.darker(118);
    else if (underMouse())
        fill = fill.lighter(108);
    const QRectF shape = QRectF(rect()).adjusted(1, 1, -1, -1);
    // Half the height rounds the ends fully: a 32-high button gives a 30-high shape with radius
    // 15.
    const qreal radius = shape.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(shape, radius, radius);
    painter.fillPath(capsule, fill);
    if (hasFocus()) {
        // Keyboard focus: a ring of the accent colour just outside the capsule.
        QColor ring = Appearance::color(Appearance::Tone::accent, colors);
        ring.setAlphaF(0.5f);
        painter.setPen(QPen(ring, 2));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius + 0.5, radius + 0.5);
    }
    painter.setPen(Qt::white);
    // TextShowMnemonic underlines the letter after an "&" in the title.
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
}

} // namespace pylune
