/*
 * Builds the sidebar from a list view over SidebarModel rows painted by SidebarDelegate, above a
 * bottom panel of free-space text, a usage bar, connection wording and an eject button. Model
 * signals drive two refresh paths. refreshRows rebuilds the rows and then reapplies the selection
 * computed from the model's storage and path; refreshPanel rewrites the panel. A user's pick
 * reaches choose through a queued call, which turns the row's tag into a model action and then
 * reapplies the computed selection, so the list shows only what the model says. The bar's fill
 * colour is recomputed whenever the palette changes.
 */
#include "ui/sidebar/Sidebar.h"

#include "device/ByteString.h"
#include "model/AppModel.h"
#include "ui/sidebar/SidebarDelegate.h"
#include "ui/sidebar/SidebarModel.h"
#include "ui/style/Appearance.h"
#include "ui/style/PlainText.h"
#include "ui/widgets/SymbolButton.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace pylune {
namespace {

using Tone = Appearance::Tone;
// The usage bar runs from 0 to usageSteps, so a used fraction maps to a step at one part in a
// thousand: 0.4567 becomes lround(456.7) = 457.
constexpr int usageSteps = 1000;

// A list whose selection follows a press or a key, never a drag across rows: a drag would
// choose, and so open, every row it passes.
class SidebarList : public QListView {
public:
    using QListView::QListView;

protected:
    // Qt asks this for presses, keys and mouse moves. Answering NoUpdate to moves keeps a held
    // button from carrying the choice row by row, while presses and keys keep the base behaviour.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override {
        if (event && event->type() == QEvent::MouseMove) return QItemSelectionModel::NoUpdate;
        return QListView::selectionCommand(index, event);
    }
};

// `top` drawn over `bottom`, as one opaque colour (a style draws a bar's chunk from it).
QColor flattened(const QColor& top, const QColor& bottom) {
    // Per-channel blend of top over bottom by top's alpha: with a = 0.5, red 1.0 over red 0.2
    // gives 0.5 + 0.1 = 0.6. Bottom's own alpha is ignored and the result is opaque.
    const float a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a),
                            top.greenF() * a + bottom.greenF() * (1 - a),
                            top.blueF() * a + bottom.blueF() * (1 - a));
}

} // namespace

// Every child is parented to this widget or to panel_, so Qt deletes them with it. panel_ is
// declared, and so built, before the label, bar and button that take it as parent.
Sidebar::Sidebar(AppModel& model, bool screenshotWording, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , screenshotWording_(screenshotWording)
    , rows_(new SidebarModel(this))
    , list_(new SidebarList(this))
    , panel_(new QWidget(this))
    , freeSpace_(
          Appearance::label({}, Appearance::font(Appearance::TextStyle::caption), Tone::secondary, panel_))
    , usage_(new QProgressBar(panel_))
    , connection_(
          Appearance::label({}, Appearance::font(Appearance::TextStyle::caption2), Tone::tertiary, panel_))
    , eject_(new SymbolButton("eject", 14, Tone::secondary, panel_)) {
    list_->setModel(rows_);
    // The delegate is parented to the list, so it lives as long as the view that uses it.
    list_->setItemDelegate(new SidebarDelegate(list_));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Mouse tracking plus WA_Hover make the viewport report hover, which reaches the delegate as
    // State_MouseOver for the hover fill.
    list_->setMouseTracking(true);
    list_->viewport()->setAttribute(Qt::WA_Hover);
    // List and viewport both take the window colour, so the list matches the panel below rather
    // than showing a base-coloured field.
    list_->setBackgroundRole(QPalette::Window);
    list_->viewport()->setBackgroundRole(QPalette::Window);

    // With the text hidden and the height fixed at 5 pixels, the bar is a thin gauge whose chunk
    // colour tintUsageBar sets.
    usage_->setRange(0, usageSteps);
    usage_->setTextVisible(false);
    usage_->setFixedHeight(5);
    eject_->setToolTip(QStringLiteral("Disconnect device"));

    auto* connectionRow = new QHBoxLayout;
    connectionRow->setContentsMargins(0, 0, 0, 0);
    connectionRow->addWidget(connection_);
    connectionRow->addStretch(1);
    connectionRow->addWidget(eject_);
    auto* panelLayout = new QVBoxLayout(panel_);
    panelLayout->setContentsMargins(18, 18, 18, 18);
    panelLayout->setSpacing(9);
    panelLayout->addWidget(freeSpace_);
    panelLayout->addWidget(usage_);
    panelLayout->addLayout(connectionRow);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The list takes all spare height with stretch 1, while the panel keeps its size hint at the
    // bottom.
    column->addWidget(list_, 1);
    column->addWidget(panel_);

    // The choice is acted on once the list has finished handling the press or key: the action
    // may change the rows (a navigation can finish at once) under the list's own event.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // The tag is captured when the signal fires, so the queued call acts on the row that was
        // picked even if the selection is reset before it runs.
        QMetaObject::invokeMethod(
            this, [this, tag = selectedTag()] { choose(tag); }, Qt::QueuedConnection);
    });
    // Eject only asks the model to disconnect; refreshPanel disables the button while the model is
    // busy.
    connect(eject_, &QToolButton::clicked, this, [this] { model_.disconnect(); });

    // Any change that can alter which rows exist, their wording or the job count rebuilds the
    // rows. Rebuilding also reapplies the selection, since rows may have moved.
    for (const auto signal :
         {&AppModel::deviceChanged, &AppModel::storagesChanged, &AppModel::storageIDChanged,
          &AppModel::rootFoldersChanged, &AppModel::jobsChanged, &AppModel::isDemoChanged})
        connect(&model_, signal, this, &Sidebar::refreshRows);
    // A path change alone leaves the rows as they are and only moves the highlight.
    connect(&model_, &AppModel::pathChanged, this, &Sidebar::applySelection);
    for (const auto signal : {&AppModel::storagesChanged, &AppModel::storageIDChanged, &AppModel::busyChanged,
                              &AppModel::isDemoChanged})
        connect(&model_, signal, this, &Sidebar::refreshPanel);

    // Initial fill runs in order: the bar colour, then the rows with their selection, then the
    // panel. The widget is therefore complete before any model signal arrives.
    tintUsageBar();
    refreshRows();
    refreshPanel();
}

// The tag has the same form SidebarModel gives storage and favourite rows, so a row matches only
// when the path is a storage root or a favourite's folder. A deeper folder gives a tag no storage
// or favourite row carries, and nothing is highlighted.
std::optional<QString> Sidebar::computedSelection(const AppModel& model) {
    if (!model.storageID()) return std::nullopt;
    return SidebarModel::storageTag(*model.storageID(), model.path());
}

QString Sidebar::freeSpaceText(const DeviceStorage& storage) {
    // A free-space value above int64's maximum is clamped to it before the signed cast, so it
    // cannot wrap to a negative number.
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    const auto free = static_cast<std::int64_t>(std::min(storage.Info.FreeSpaceInBytes, largest));
    return PlainText::fromUTF8(byteString(free)) + QStringLiteral(" available");
}

QString Sidebar::connectionText(const AppModel& model, bool screenshotWording) {
    // Demo mode reads as a demonstration unless screenshot wording is on; a real device and
    // screenshot mode both read as a USB connection.
    return model.isDemo() && !screenshotWording ? QStringLiteral("Demonstration")
                                                : QStringLiteral("USB connection");
}

QString Sidebar::selectedTag() const {
    const auto selected = list_->selectionModel()->selectedIndexes();
    // Under single selection at most one index is selected. With none, the result is an empty
    // string, which choose matches to no action before reapplying the selection.
    return selected.isEmpty() ? QString() : selected.front().data(SidebarModel::TagRole).toString();
}

void Sidebar::changeEvent(QEvent* event) {
    // The bar's chunk colour was flattened from the old palette, so a palette change must
    // recompute it.
    if (event->type() == QEvent::PaletteChange) tintUsageBar();
    QWidget::changeEvent(event);
}

void Sidebar::refreshRows() {
    // setRows keeps the view's indexes when only content changed and resets otherwise, so the
    // selection is reapplied after every rebuild.
    rows_->setRows(SidebarModel::rows(model_, screenshotWording_));
    applySelection();
}

void Sidebar::applySelection() {
    const auto tag = computedSelection(model_);
    // -1 stands for no row: either no storage is on show, or no row carries the tag.
    const int row = tag ? rows_->rowOf(*tag) : -1;
    auto* selection = list_->selectionModel();
    // Progress events change the job list many times a second; an unchanged highlight is left
    // alone rather than repainted.
    const auto selected = selection->selectedIndexes();
    // If row 2 is already the only selected row and the computed row is 2, this returns with no
    // signal and no repaint. Both being empty returns too.
    if ((row < 0 && selected.isEmpty()) || (selected.size() == 1 && selected.front().row() == row)) return;
    {
        // Blocking keeps this programmatic change from reaching the selectionChanged handler,
        // which would otherwise queue choose and act on the model again.
        const QSignalBlocker blocker(selection);
        if (row < 0) {
            selection->clearSelection();
        } else {
            const QModelIndex index = rows_->index(row);
            selection->select(index, QItemSelectionModel::ClearAndSelect);
            // The current index moves without touching the selection, so keyboard movement starts
            // from the highlighted row.
            selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        }
    }
    // The view learns of selection changes through the signals blocked above.
    list_->viewport()->update();
}

void Sidebar::refreshPanel() {
    const DeviceStorage* storage = model_.currentStorage();
    // With no current storage the panel hides, and its texts keep their old values until a storage
    // appears.
    panel_->setVisible(storage != nullptr);
    if (storage) {
        freeSpace_->setText(freeSpaceText(*storage));
        // usedFraction is clamped to [0, 1] before scaling, so the value stays inside the bar's
        // range: 0.25 gives 250 of 1000.
        usage_->setValue(
            static_cast<int>(std::lround(std::clamp(storage->usedFraction(), 0.0, 1.0) * usageSteps)));
    }
    connection_->setText(connectionText(model_, screenshotWording_));
    eject_->setEnabled(!model_.busy());
}

void Sidebar::tintUsageBar() {
    // The style draws the chunk from Highlight. Setting it in all three groups keeps the bar the
    // same when the window is inactive or disabled.
    QPalette palette = usage_->palette();
    const QPalette& inherited = this->palette();
    // The translucent secondary tone is flattened over the window colour, so the style gets an
    // opaque colour that looks the same.
    const QColor chunk =
        flattened(Appearance::color(Tone::secondary, inherited), inherited.color(QPalette::Window));
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Highlight, chunk);
    usage_->setPalette(palette);
}

void Sidebar::choose(const QString& tag) {
    // The Transfers row toggles the history, so choosing it twice shows it and then hides it.
    if (tag == QLatin1String(SidebarModel::transfersTag)) {
        model_.setShowTransfers(!model_.showTransfers());
    } else if (const auto destination = SidebarModel::destination(tag)) {
        model_.navigate(destination->path, destination->storage, true, std::nullopt);
    }
    // Reapplying at once returns the highlight to the model's current row. If the navigation has
    // not finished, the chosen row stays unhighlighted until pathChanged brings it back.
    applySelection();
}

} // namespace pylune
