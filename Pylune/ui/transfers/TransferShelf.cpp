/*
 * Builds the transfer shelf's widgets once and refreshes every one of them from a TransferJob
 * value on each setJob call. The constructor lays out a direction symbol, a column (title and
 * percent row, bar, item and details row) and a stop button, then calls setJob with a default job.
 * setJob picks one of two forms: with progress, a determinate bar plus percent and byte details;
 * without it, Qt's indeterminate bar plus the direction text. The stop callback is run queued from
 * a copy, and paintEvent draws the rounded panel behind the children.
 */
#include "ui/transfers/TransferShelf.h"

#include "ui/style/Appearance.h"
#include "ui/style/PlainText.h"
#include "ui/transfers/TransferTexts.h"
#include "ui/widgets/ElidedLabel.h"
#include "ui/widgets/SymbolButton.h"
#include "ui/widgets/SymbolView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>
#include <cmath>

namespace pylune {
namespace {

using Tone = Appearance::Tone;
// The bar counts in tenths of a percent: a fraction of 0.2345 becomes lround(234.5) = 235 of 1000.
constexpr int barSteps = 1000;

} // namespace

TransferShelf::TransferShelf(std::function<void()> onStop, QWidget* parent)
    : QWidget(parent)
    , onStop_(std::move(onStop))
    , direction_(new SymbolView("arrow.down.doc", 22, Tone::accent, this))
    , title_(new ElidedLabel(this))
    , percent_(new ElidedLabel(this))
    , bar_(new QProgressBar(this))
    , item_(new ElidedLabel(this))
    , details_(new ElidedLabel(this))
    , stop_(new SymbolButton("xmark.circle.fill", 18, Tone::secondary, this)) {
    direction_->setFrameWidth(30);
    title_->setFont(Appearance::font(12, QFont::Medium));
    percent_->setFont(Appearance::font(11));
    percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Fixed, with its width reset to its sizeHint in setJob, so the percent takes just what its
    // text needs and the stretching title gets the rest of the row.
    percent_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    Appearance::setTone(percent_, Tone::secondary);
    // The item name and the details share the smaller, secondary style of the bottom row.
    for (auto* label : {item_, details_}) {
        label->setFont(Appearance::font(10));
        Appearance::setTone(label, Tone::secondary);
    }
    details_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Same as the percent: the details keep their text's width, and the item name is the part that
    // gets elided.
    details_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    stop_->setToolTip(QStringLiteral("Stop transfer"));
    // The host may remove the shelf when the transfer stops: the stop action runs after the
    // click has returned, never inside the button's own signal, and from a copy, so that deleting
    // the shelf inside it does not destroy the running callback.
    connect(stop_, &QToolButton::clicked, this, [this] {
        QMetaObject::invokeMethod(
            this,
            [stop = onStop_] {
                if (stop) stop();
            },
            Qt::QueuedConnection);
    });

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(title_, 1);
    titleRow->addWidget(percent_);
    auto* detailsRow = new QHBoxLayout;
    detailsRow->setSpacing(8);
    detailsRow->addWidget(item_, 1);
    detailsRow->addWidget(details_);
    auto* column = new QVBoxLayout;
    column->setSpacing(7);
    column->addLayout(titleRow);
    column->addWidget(bar_);
    column->addLayout(detailsRow);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 15, 20, 15);
    row->setSpacing(14);
    row->addWidget(direction_, 0, Qt::AlignVCenter);
    row->addLayout(column, 1);
    row->addWidget(stop_, 0, Qt::AlignVCenter);

    // The rows hold the no-progress texts and the indeterminate bar until the host's first setJob.
    setJob(TransferJob{});
}

void TransferShelf::setJob(const TransferJob& job) {
    direction_->setSymbol(job.upload ? "arrow.up.doc" : "arrow.down.doc");
    title_->setText(TransferTexts::stateLabel(job.state) + ' ' + PlainText::fromUTF8(job.title()));
    // The shelf has two forms, chosen by whether the job carries progress at all.
    if (job.progress) {
        const int percent = TransferTexts::percent(job.progress->bulkFileSize);
        percent_->setText(QString::number(percent) + '%');
        bar_->setRange(0, barSteps);
        const auto& bulk = job.progress->bulkFileSize;
        // With no known total the bar stays at 0 instead of using fraction().
        bar_->setValue(bulk.total > 0 ? static_cast<int>(std::lround(job.progress->fraction() * barSteps))
                                      : 0);
        item_->setText(PlainText::fromUTF8(job.progress->name));
        details_->setText(TransferTexts::details(*job.progress));
    } else {
        percent_->setText({});
        // A range of 0 … 0 is Qt's indeterminate bar.
        bar_->setRange(0, 0);
        item_->setText(TransferTexts::direction(job.upload));
        details_->setText({});
    }
    // The percent and the details are shown only in the progress form, where they have text.
    percent_->setVisible(job.progress.has_value());
    details_->setVisible(job.progress.has_value());
    // Re-fixed on every call so these right-hand labels grow and shrink with their text; an empty
    // ElidedLabel's hint is 1 pixel wide.
    percent_->setFixedWidth(percent_->sizeHint().width());
    details_->setFixedWidth(details_->sizeHint().width());
}

// The whole text, not the elided one that the label draws at its current width.
QString TransferShelf::titleText() const {
    return title_->text();
}

QString TransferShelf::percentText() const {
    return percent_->text();
}

QString TransferShelf::itemText() const {
    return item_->text();
}

QString TransferShelf::detailsText() const {
    return details_->text();
}

void TransferShelf::paintEvent(QPaintEvent*) {
    // A translucent panel in place of the glass material: a raised surface colour, mostly opaque,
    // with a hairline edge so it stands off the list under it in both schemes.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = Appearance::isDark(palette());
    QColor fill = dark ? palette().color(QPalette::Window).lighter(135) : palette().color(QPalette::Base);
    // Mostly opaque, so the rows under the floating shelf show only faintly through it.
    fill.setAlphaF(0.92f);
    QColor edge = Appearance::color(Tone::primary, palette());
    edge.setAlphaF(dark ? 0.16f : 0.12f);
    QPainterPath panel;
    // Half a pixel in, so the 1-pixel edge lies on pixel centres and is not clipped at the
    // widget's bounds; the corner radius is 22.
    panel.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 22, 22);
    painter.fillPath(panel, fill);
    painter.setPen(QPen(edge, 1));
    painter.drawPath(panel);
}

} // namespace pylune
