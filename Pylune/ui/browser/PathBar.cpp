/*
 * Keeps a breadcrumb row in step with AppModel. The constructor lays out the fixed widgets: the
 * storage button, the first chevron, the "…", an expanding spacer, the spinner and the count.
 * rebuildCrumbs inserts a chevron and a button for each folder between the "…" and the spacer.
 * Every change that alters a width (path, storage name, count text, spinner, resize) ends in
 * fitCrumbs, which chooses which folders are shown. countVisible caches the visible-entry total,
 * so a selection change only rewrites the count text.
 */
#include "ui/browser/PathBar.h"

#include "model/AppModel.h"
#include "model/Counted.h"
#include "ui/style/Appearance.h"
#include "ui/style/PlainText.h"
#include "ui/widgets/Spinner.h"
#include "ui/widgets/SymbolButton.h"
#include "ui/widgets/SymbolView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace pylune {
namespace {

using Tone = Appearance::Tone;

constexpr int crumbPadding = 18;
constexpr int spacing = 7;
constexpr int minimumGap = 12;
constexpr int barHeight = 35;
constexpr int chevronSize = 8;
constexpr int storageSymbolSize = 13;
constexpr int shortestStorageCrumb = 120;
constexpr int spinnerSize = 12;

QWidget* chevron(QWidget* parent) {
    return new SymbolView("chevron.right", chevronSize, Tone::tertiary, parent);
}

QToolButton* crumb(const QString& title, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);
    button->setText(PlainText::forButton(title));
    button->setToolTip(PlainText::toolTip(title));
    return button;
}

} // namespace

PathBar::PathBar(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , row_(new QHBoxLayout(this))
    , storage_(new SymbolButton("internaldrive", storageSymbolSize, Tone::primary, this))
    , overflow_(Appearance::label(QStringLiteral("…"), Appearance::font(11), Tone::tertiary, this))
    , spinner_(new Spinner(spinnerSize, this))
    , count_(Appearance::label({}, Appearance::font(11), Tone::secondary, this)) {
    setFont(Appearance::font(11));
    setFixedHeight(barHeight);
    storage_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    row_->setContentsMargins(crumbPadding, 0, crumbPadding, 0);
    row_->setSpacing(spacing);
    row_->addWidget(storage_);
    // This chevron is created once and never retired. It always belongs to the storage crumb.
    chevrons_.push_back(chevron(this));
    row_->addWidget(chevrons_.front());
    row_->addWidget(overflow_);
    row_->addSpacerItem(new QSpacerItem(minimumGap, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row_->addWidget(spinner_);
    row_->addWidget(count_);
    // These stay hidden until fitCrumbs, which knows the path and the width, decides what to show.
    overflow_->hide();
    spinner_->setVisible(model_.loadingFolder());
    chevrons_.front()->hide();

    connect(storage_, &QToolButton::clicked, this,
            [this] { model_.navigate("/", std::nullopt, true, std::nullopt); });
    connect(&model_, &AppModel::pathChanged, this, &PathBar::rebuildCrumbs);
    connect(&model_, &AppModel::storagesChanged, this, &PathBar::refreshStorage);
    connect(&model_, &AppModel::storageIDChanged, this, &PathBar::refreshStorage);
    connect(&model_, &AppModel::selectionChanged, this, &PathBar::refreshCount);
    // One slot serves all three signals, since each can change how many entries are visible.
    for (const auto signal :
         {&AppModel::filesChanged, &AppModel::searchChanged, &AppModel::showHiddenChanged})
        connect(&model_, signal, this, &PathBar::countVisible);
    // Disabling the bar disables every crumb button in it too.
    connect(&model_, &AppModel::busyChanged, this, [this] { setEnabled(!model_.busy()); });
    connect(&model_, &AppModel::loadingFolderChanged, this, [this] {
        spinner_->setVisible(model_.loadingFolder());
        // Showing or hiding the spinner changes the fixed width that fitCrumbs reserves.
        fitCrumbs();
    });

    refreshStorage();
    rebuildCrumbs();
    countVisible();
    setEnabled(!model_.busy());
}

std::vector<std::string> PathBar::components(const std::string& path) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // Using <= lets a last piece with no trailing slash be taken. For "/DCIM//Camera" the empty
    // pieces before DCIM and between the slashes are skipped, leaving DCIM and Camera. An empty
    // path gives no pieces.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start) pieces.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::string PathBar::folderAt(const std::vector<std::string>& components, std::size_t position) {
    std::string folder;
    // A position past the end yields the whole path, and no components yields "/".
    for (std::size_t i = 0; i <= position && i < components.size(); ++i)
        folder += "/" + components[i];
    return folder.empty() ? "/" : folder;
}

QString PathBar::storageName(const AppModel& model) {
    const DeviceStorage* storage = model.currentStorage();
    return storage ? PlainText::fromUTF8(storage->name()) : QStringLiteral("Storage");
}

QString PathBar::countText() const {
    return count_->text();
}

QSize PathBar::sizeHint() const {
    return {QWidget::sizeHint().width(), barHeight};
}

QSize PathBar::minimumSizeHint() const {
    // The storage crumb (a long name of it shortened by the style) and the count; the folders
    // give way to "…".
    return {2 * crumbPadding + std::min(storage_->sizeHint().width(), shortestStorageCrumb) + minimumGap +
                2 * spacing + count_->sizeHint().width(),
            barHeight};
}

void PathBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitCrumbs();
}

void PathBar::rebuildCrumbs() {
    // A crumb's own click may have led here: the old ones go once that has returned.
    const auto retire = [this](QWidget* widget) {
        // Hidden first, because a widget taken out of the layout stays a visible child until its
        // deferred deletion.
        widget->hide();
        row_->removeWidget(widget);
        widget->deleteLater();
    };
    for (auto* button : crumbs_)
        retire(button);
    crumbs_.clear();
    // Index 0 is kept, so after this chevrons_[i] can sit before crumbs_[i] for each i from 1.
    for (std::size_t i = 1; i < chevrons_.size(); ++i)
        retire(chevrons_[i]);
    chevrons_.resize(1);

    const auto pieces = components(model_.path());
    // After the storage crumb, its chevron and the "…": each chevron and folder in turn.
    int position = row_->indexOf(overflow_) + 1;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // The first folder has no chevron of its own, since chevrons_[0] already leads to it.
        if (i > 0) {
            chevrons_.push_back(chevron(this));
            row_->insertWidget(position++, chevrons_.back());
        }
        auto* button = crumb(PlainText::fromUTF8(pieces[i]), this);
        // The folder is captured by value, so each button keeps its own target.
        const std::string folder = folderAt(pieces, i);
        connect(button, &QToolButton::clicked, this,
                [this, folder] { model_.navigate(folder, std::nullopt, true, std::nullopt); });
        row_->insertWidget(position++, button);
        crumbs_.push_back(button);
    }
    fitCrumbs();
}

void PathBar::refreshStorage() {
    const QString name = storageName(model_);
    storage_->setText(PlainText::forButton(name));
    storage_->setToolTip(PlainText::toolTip(name));
    fitCrumbs();
}

void PathBar::countVisible() {
    visible_ = model_.visibleFiles().size();
    refreshCount();
}

void PathBar::refreshCount() {
    const auto& selection = model_.selection();
    // A non-empty selection replaces the item total with the selected count.
    count_->setText(QString::fromStdString(selection.empty()
                                               ? counted(visible_, "item", "items")
                                               : counted(selection.size(), "selected", "selected")));
    fitCrumbs();
}

void PathBar::fitCrumbs() {
    const int room = width() - 2 * crumbPadding;
    // Everything but the folders: the storage crumb, the gap, the spinner and the count, with
    // their spacing.
    const int fixed = storage_->sizeHint().width() + spacing + minimumGap + spacing +
                      (spinner_->isVisibleTo(this) ? spinner_->sizeHint().width() + spacing : 0) +
                      count_->sizeHint().width();
    const int chevronWidth = chevrons_.front()->sizeHint().width();
    const int overflowWidth = spacing + chevronWidth + spacing + overflow_->sizeHint().width();
    // Widths of the folders from the last one back, each with the chevron before it.
    int used = fixed;
    std::size_t first = crumbs_.size();
    while (first > 0) {
        const int next = spacing + chevronWidth + spacing + crumbs_[first - 1]->sizeHint().width();
        const bool isLast = first == crumbs_.size();
        const int reserve = first > 1 ? overflowWidth : 0;
        if (!isLast && used + next + reserve > room) break;
        used += next;
        --first;
    }
    const bool folded = first > 0;
    // The storage crumb's chevron leads to the "…" when folders are folded away, else to the
    // first folder.
    chevrons_.front()->setVisible(!crumbs_.empty());
    overflow_->setVisible(folded);
    for (std::size_t i = 0; i < crumbs_.size(); ++i) {
        crumbs_[i]->setVisible(i >= first);
        // The first visible folder's chevron shows only when folded, where it follows "…".
        // Unfolded, chevrons_[0] already leads to folder 0.
        if (i > 0) chevrons_[i]->setVisible(i >= first && (i > first || folded));
    }
}

} // namespace pylune
