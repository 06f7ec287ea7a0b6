/*
 * Keeps the whole text and elides only when painting, so text() and sizeHint always follow the
 * full string while shownText depends on the current width. setText and a font change ask the
 * layout to recompute its size, since both hints depend on the text and the font.
 */
#include "ui/widgets/ElidedLabel.h"

#include "ui/style/PlainText.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace pylune {

ElidedLabel::ElidedLabel(QWidget* parent)
    : ElidedLabel(QString(), parent) {}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent)
    : QWidget(parent)
    , text_(text) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
    // The same text again causes no relayout or repaint.
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
}

QString ElidedLabel::shownText() const {
    // Folded onto one line first, then cut at the right with "…" to the widget's width.
    return fontMetrics().elidedText(PlainText::oneLine(text_), Qt::ElideRight, width());
}

void ElidedLabel::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

QSize ElidedLabel::sizeHint() const {
    // Rounded up: a text laid out at exactly its rounded advance may be cut.
    return {static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text_))) + 1,
            fontMetrics().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    // Two ellipses wide, so a layout may shrink the label far below its full text.
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 2, fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), static_cast<int>(alignment_) | Qt::TextSingleLine, shownText());
}

void ElidedLabel::changeEvent(QEvent* event) {
    // A new font changes both size hints.
    if (event->type() == QEvent::FontChange) updateGeometry();
    QWidget::changeEvent(event);
}

} // namespace pylune
