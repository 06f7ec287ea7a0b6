/*
 * A popup frame that opens under an anchor button and hosts a TransferHistory wired to the
 * AppModel. Its visibility follows the model's showTransfers flag: follow() shows or hides it, and
 * hideEvent(), which also runs when the popup closes on its own, writes false back. Jobs are
 * pushed to the history whenever the job list or the active job changes. The rounded outline is
 * painted on every platform. Where the background is not translucent, a mask of the same outline
 * clips the corners.
 */
#include "ui/transfers/TransferPopover.h"

#include "ui/ModelActions.h"
#include "ui/platform/FileReveal.h"
#include "ui/style/Appearance.h"
#include "ui/style/Shortcuts.h"
#include "ui/transfers/TransferHistory.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

namespace pylune {
namespace {

constexpr qreal cornerRadius = 10;

} // namespace

TransferPopover::TransferPopover(AppModel& model, QWidget* anchor)
    : QFrame(anchor, Qt::Popup)
    , model_(model)
    , anchor_(anchor) {
    // The mouse press that closes the popup is not replayed to the widget under the pointer.
    setAttribute(Qt::WA_NoMouseReplay);
    // A translucent background is used only on Wayland platforms; elsewhere resizeEvent() masks
    // the corners instead.
    translucent_ = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    setAttribute(Qt::WA_TranslucentBackground, translucent_);
    TransferHistory::Actions actions;
    // The callbacks hold the model by reference, so the model must outlive this popover.
    actions.stop = [&model] { model.cancelTransfer(); };
    actions.clearFinished = [&model] { clearFinishedJobs(model); };
    actions.revealFolder = [](const std::filesystem::path& folder) { FileReveal::showFolder(folder); };
    actions.revealItem = [](const std::filesystem::path& item) { FileReveal::showItem(item); };
    history_ = new TransferHistory(std::move(actions), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(history_);
    connect(&model, &AppModel::jobsChanged, this, &TransferPopover::refreshJobs);
    connect(&model, &AppModel::activeJobIDChanged, this, &TransferPopover::refreshJobs);
    connect(&model, &AppModel::showTransfersChanged, this, &TransferPopover::follow);
    // The popup holds the keyboard while it is open, so the menu's key would never reach the
    // window: the popup answers it itself, as the second press of a toggle.
    auto* toggle = new QShortcut(Shortcuts::transfers(), this);
    connect(toggle, &QShortcut::activated, this, [this] { model_.setShowTransfers(false); });
    refreshJobs();
}

void TransferPopover::refreshJobs() {
    history_->setJobs(model_.jobs(), model_.activeJobID());
    // While hidden the size is left alone, because follow() sizes the popup just before showing
    // it.
    if (isVisible()) adjustSize();
}

void TransferPopover::follow() {
    if (!model_.showTransfers()) {
        hide();
        return;
    }
    // A popup that is already open, or an anchor that is not on screen, leaves nothing to do.
    if (isVisible() || !anchor_->isVisible()) return;
    refreshJobs();
    adjustSize();
    // Under the button, centred on it, kept on the button's screen.
    const QPoint below = anchor_->mapToGlobal(QPoint(anchor_->width() / 2, anchor_->height()));
    // The popup is centred under the anchor with a 4 px gap.
    QPoint at(below.x() - width() / 2, below.y() + 4);
    if (const QScreen* screen = anchor_->screen()) {
        const QRect area = screen->availableGeometry();
        // Only x is clamped. For example, on a screen spanning x 0..1919 with a 380 px popup, x
        // stays within 0..1539. The max() keeps the range valid when the popup is wider than the
        // screen.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width())));
    }
    move(at);
    show();
}

void TransferPopover::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    // However the popup is hidden, the model learns that the transfers are no longer shown.
    model_.setShowTransfers(false);
}

QPainterPath TransferPopover::outline() const {
    QPainterPath shape;
    // Inset by half a pixel so the 1 px border falls on pixel centres and stays inside the widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    return shape;
}

void TransferPopover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = outline();
    painter.fillPath(shape, palette().color(QPalette::Window));
    painter.setPen(QPen(Appearance::color(Appearance::Tone::separator, palette()), 1));
    painter.drawPath(shape);
}

void TransferPopover::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // The mask follows the same outline that is painted, so the clipped corners match the drawn
    // border.
    if (!translucent_) setMask(QRegion(outline().toFillPolygon().toPolygon()));
}

} // namespace pylune
