/*
 * Builds the transfers panel: a header holding the heading and the "Clear Finished" button, then a
 * stacked area that shows either an empty-state page or a list view. The list is fed by
 * TransferHistoryModel and painted by TransferHistoryDelegate. A click the delegate reports goes
 * to activate(), which runs the matching callback through later(), queued until the click has
 * returned. The model's reset and rowsResized signals drive updateHeight(), which sizes the list
 * to its rows up to a limit. An event filter on the list's viewport keeps the delegate's row width
 * in step with the viewport and shows a hand cursor over clickable parts.
 */
#include "ui/transfers/TransferHistory.h"

#include "ui/style/Appearance.h"
#include "ui/transfers/TransferHistoryDelegate.h"
#include "ui/transfers/TransferHistoryModel.h"
#include "ui/widgets/SymbolView.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace pylune {
namespace {

using Tone = Appearance::Tone;
using Target = TransferHistoryDelegate::Target;

// This page must be index 0 of the stack, because setJobs() and showsEmptyState() select and test
// that index.
QWidget* emptyState(QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* symbol = new SymbolView("arrow.up.arrow.down", 30, Tone::tertiary, page);
    auto* text = Appearance::label(QStringLiteral("No transfers"),
                                   Appearance::font(Appearance::TextStyle::callout), Tone::secondary, page);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 45, 0, 45);
    layout->setSpacing(12);
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    layout->addWidget(text, 0, Qt::AlignHCenter);
    return page;
}

} // namespace

TransferHistory::TransferHistory(Actions actions, QWidget* parent)
    : QWidget(parent)
    , actions_(std::move(actions))
    , model_(new TransferHistoryModel(this))
    , delegate_(new TransferHistoryDelegate(this))
    , clear_(new QToolButton(this))
    , content_(new QStackedWidget(this))
    , list_(new QListView(this)) {
    setFixedWidth(panelWidth);

    auto* heading = new QLabel(QStringLiteral("Transfers"), this);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(Appearance::font(Appearance::TextStyle::headline));
    clear_->setText(QStringLiteral("Clear Finished"));
    clear_->setAutoRaise(true);
    clear_->setFont(Appearance::font(Appearance::TextStyle::caption));
    clear_->setCursor(Qt::PointingHandCursor);
    Appearance::setTone(clear_, Tone::accent);
    // The action runs queued, so clearing can rebuild the list without pulling it out from under
    // the click that triggered it.
    connect(clear_, &QToolButton::clicked, this, [this] { later(actions_.clearFinished); });

    auto* header = new QHBoxLayout;
    header->setContentsMargins(18, 18, 18, 18);
    header->addWidget(heading);
    header->addStretch(1);
    header->addWidget(clear_);

    list_->setModel(model_);
    list_->setItemDelegate(delegate_);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setMouseTracking(true);
    list_->viewport()->setAutoFillBackground(false);
    list_->setAutoFillBackground(false);
    // Viewport resizes and mouse moves arrive here through eventFilter().
    list_->viewport()->installEventFilter(this);
    delegate_->activated = [this](int row, Target target) { activate(row, target); };
    connect(model_, &QAbstractItemModel::modelReset, this, &TransferHistory::updateHeight);
    // Fired only when a row's height may have changed, not on every progress update.
    connect(model_, &TransferHistoryModel::rowsResized, this, [this](int first, int) {
        // A row that grew or shrank moves the rows under it: lay the list out again.
        emit delegate_->sizeHintChanged(model_->index(first));
        updateHeight();
    });

    // The order matters: the empty page is index 0 and the list is index 1.
    content_->addWidget(emptyState(content_));
    content_->addWidget(list_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(header);
    layout->addWidget(Appearance::divider(this));
    layout->addWidget(content_);
    // This starts on the empty page with the button hidden. The empty model sees two equal empty
    // id lists, so no reset is emitted, which is why the height is then set directly.
    setJobs({}, std::nullopt);
    updateHeight();
}

void TransferHistory::setJobs(const std::vector<TransferJob>& jobs, const std::optional<UUID>& activeJobID) {
    // The page is chosen before the model changes, because the reset or rowsResized the model
    // emits calls updateHeight(), which reads the current page.
    clear_->setVisible(!jobs.empty());
    content_->setCurrentIndex(jobs.empty() ? 0 : 1);
    model_->setJobs(jobs, activeJobID);
}

// Returns copies of the kept jobs, in their original order.
std::vector<TransferJob> TransferHistory::unfinished(const std::vector<TransferJob>& jobs) {
    std::vector<TransferJob> kept;
    for (const auto& job : jobs)
        if (!job.isFinished()) kept.push_back(job);
    return kept;
}

bool TransferHistory::showsEmptyState() const {
    return content_->currentIndex() == 0;
}

void TransferHistory::activate(int row, Target target) {
    // A row that is gone by the time of the click yields null and is ignored.
    const auto* shown = model_->rowAt(row);
    if (!shown) return;
    switch (target) {
    case Target::stop:
        // Only the active job's row shows a stop button, so a stop hit on any other row does
        // nothing.
        if (shown->active) later(actions_.stop);
        break;
    case Target::recovery:
        if (shown->recovery && actions_.revealFolder)
            later([reveal = actions_.revealFolder, folder = *shown->recovery] { reveal(folder); });
        break;
    case Target::result:
        if (shown->firstResult && actions_.revealItem)
            later([reveal = actions_.revealItem, item = *shown->firstResult] { reveal(item); });
        break;
    case Target::none:
        break;
    }
}

void TransferHistory::later(std::function<void()> action) {
    if (!action) return;
    // The queued connection defers the call to the event loop, after the current event handler has
    // returned.
    QMetaObject::invokeMethod(this, std::move(action), Qt::QueuedConnection);
}

void TransferHistory::updateHeight() {
    // The list is as tall as its rows, up to the limit; only the rows that fit are measured.
    int height = 0;
    // Measuring stops once the sum passes the limit. For example, with 100 px rows, rows 0–3 give
    // 400, which is over 360, so row 4 is never measured and the list becomes 360.
    for (int row = 0; row < model_->rowCount() && height <= maximumListHeight; ++row)
        height += delegate_->sizeHint(QStyleOptionViewItem(), model_->index(row)).height();
    list_->setFixedHeight(std::min(height, maximumListHeight));
    if (model_->rowCount() == 0) list_->setFixedHeight(0);
    // The stack is fixed to the height of the shown page; otherwise it would take the taller of
    // its two pages.
    content_->setFixedHeight(showsEmptyState() ? content_->widget(0)->sizeHint().height() : list_->height());
    // Shrinks or grows the panel to fit the new content height.
    adjustSize();
}

bool TransferHistory::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport()) {
        // The list is laid out again only when the width changes, since wrapped row heights depend
        // on width alone.
        if (event->type() == QEvent::Resize && delegate_->rowWidth() != list_->viewport()->width()) {
            delegate_->setRowWidth(list_->viewport()->width());
            list_->doItemsLayout();
        } else if (event->type() == QEvent::MouseMove) {
            const QPoint point = static_cast<QMouseEvent*>(event)->position().toPoint();
            const QModelIndex index = list_->indexAt(point);
            const bool onTarget =
                index.isValid() &&
                TransferHistoryDelegate::targetAt(list_->visualRect(index), index, point) != Target::none;
            list_->viewport()->setCursor(onTarget ? Qt::PointingHandCursor : Qt::ArrowCursor);
        }
    }
    // Returns the base result, so the viewport still gets every event itself.
    return QWidget::eventFilter(watched, event);
}

} // namespace pylune
