/*
 * Draws an indeterminate spinner of twelve spokes around a circle and moves it on by one spoke on
 * each timer tick. The constructor wires the timer's timeout to advancing `step_` and asking for a
 * repaint. `showEvent` starts the timer and `hideEvent` stops it, so the spinner turns only while
 * it is shown. `paintEvent` reads `step_` to choose the darkest spoke.
 */
#include "ui/widgets/Spinner.h"

#include "ui/style/Appearance.h"

#include <QPainter>
#include <cmath>

namespace pylune {
namespace {

constexpr int spokes = 12;
constexpr int interval = 80; // ms per step: a turn a second

} // namespace

Spinner::Spinner(int size, QWidget* parent)
    : QWidget(parent)
    , size_(size) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    timer_.setInterval(interval);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // Wraps modulo the spoke count, so `step_` stays in 0..11 and always names the leading
        // spoke.
        step_ = (step_ + 1) % spokes;
        update();
    });
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shorter side keeps the wheel round inside a widget that is not square. Spokes run from
    // 45% of the radius out to the edge less half the stroke, so the round caps stay inside the
    // widget.
    const qreal side = std::min(width(), height());
    const qreal outer = side / 2;
    const qreal inner = outer * 0.45;
    const qreal stroke = std::max<qreal>(1.5, side / 10);
    painter.translate(width() / 2.0, height() / 2.0);
    QColor color = Appearance::color(Appearance::Tone::secondary, palette());
    const float base = color.alphaF();
    for (int i = 0; i < spokes; ++i) {
        // The leading spoke is the darkest; the ones behind it fade out.
        const int age = (step_ - i + spokes) % spokes;
        // The leading spoke (age 0) keeps the full base alpha. Age 6 gets 0.6 of it, and the
        // oldest, age 11, about 0.27.
        color.setAlphaF(base * (1.0f - 0.8f * static_cast<float>(age) / spokes));
        painter.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap));
        // Subtracting π/2 puts spoke 0 at the top. Because Qt's y axis points down, increasing
        // angles go clockwise.
        const qreal angle = 2 * M_PI * i / spokes - M_PI / 2;
        painter.drawLine(
            QPointF(std::cos(angle) * inner, std::sin(angle) * inner),
            QPointF(std::cos(angle) * (outer - stroke / 2), std::sin(angle) * (outer - stroke / 2)));
    }
}

void Spinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timer_.start();
}

void Spinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_.stop();
}

} // namespace pylune
