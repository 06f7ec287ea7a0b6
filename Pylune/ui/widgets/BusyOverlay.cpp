/*
 * Shows its veil only while three things hold at once: the view is busy, the delay has passed
 * since it became busy, and there is text. setBusy clears waited_ and starts or stops the
 * single-shot timer, the timer's timeout sets waited_, and setText changes the label; after each
 * of these, showWhenDue compares the wanted visibility with the current one. An event filter on
 * the parent keeps the overlay the size of its parent.
 */
#include "ui/widgets/BusyOverlay.h"

#include "ui/style/Appearance.h"
#include "ui/widgets/Spinner.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace pylune {
namespace {

constexpr int spinnerSize = 22;
// Of the view's background: the rows under it can still be made out.
constexpr float veilOpacity = 0.72f;

} // namespace

BusyOverlay::BusyOverlay(QWidget* parent)
    : QWidget(parent)
    , spinner_(new Spinner(spinnerSize, this))
    , label_(Appearance::label({}, Appearance::font(Appearance::TextStyle::body), Appearance::Tone::secondary,
                               this)) {
    // Clicks and wheel events pass through to the view under the veil.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(this);
    row->setSpacing(10);
    row->addStretch(1);
    row->addWidget(spinner_);
    row->addWidget(label_);
    row->addStretch(1);
    wait_.setSingleShot(true);
    wait_.setInterval(delay);
    connect(&wait_, &QTimer::timeout, this, [this] {
        waited_ = true;
        showWhenDue();
    });
    // The parent must not be null: it is dereferenced here and in showWhenDue.
    parent->installEventFilter(this);
    setGeometry(parent->rect());
    hide();
}

void BusyOverlay::setBusy(bool busy) {
    // Repeating the same state does not restart the wait, so a long job that calls setBusy(true)
    // at each step still shows after one delay.
    if (busy == busy_) return;
    busy_ = busy;
    // Each change starts over: becoming busy again waits the full delay, and becoming idle hides
    // the veil at once.
    waited_ = false;
    if (busy)
        wait_.start();
    else
        wait_.stop();
    showWhenDue();
}

void BusyOverlay::setText(const QString& text) {
    if (text == label_->text()) return;
    label_->setText(text);
    showWhenDue();
}

QString BusyOverlay::text() const {
    return label_->text();
}

void BusyOverlay::showWhenDue() {
    const bool show = busy_ && waited_ && !label_->text().isEmpty();
    if (show == isVisible()) return;
    if (show) {
        // Sized and raised on showing, so it covers the whole parent and any siblings added after
        // it.
        setGeometry(parentWidget()->rect());
        raise();
    }
    setVisible(show);
}

bool BusyOverlay::eventFilter(QObject* watched, QEvent* event) {
    // The event is not consumed, so the parent still gets its own resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void BusyOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor veil = palette().color(QPalette::Base);
    veil.setAlphaF(veilOpacity);
    painter.fillRect(rect(), veil);
}

} // namespace pylune
