/*
 * Builds the toolbar's items in order, wires each button to the model, and re-reads the model's
 * state into every item whenever one of its change signals fires. Buttons made through button()
 * are recorded with their symbol names so their icons can be redrawn from the current palette.
 * Items meant only for a connected device are kept as toolbar actions and shown or hidden
 * together. visibleItems walks the actions in toolbar order to describe what is on show.
 */
#include "ui/BrowserToolbar.h"

#include "ui/ModelActions.h"
#include "ui/style/Appearance.h"
#include "ui/style/PlainText.h"
#include "ui/style/Shortcuts.h"
#include "ui/style/Symbols.h"
#include "ui/widgets/ElidedLabel.h"
#include "ui/widgets/SegmentedControl.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace pylune {
namespace {

// Used for the toolbar's icon size and for every button's and segment's symbol, so all icons
// match.
constexpr int toolbarSymbolSize = 18;
// The platform's fixed toolbar spacer.
constexpr int fixedSpace = 14;

// Escape in the search field clears it.
class SearchField final : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Only a bare Escape clears; with a modifier, or for any other key, the field's normal
        // handling runs.
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            clear();
            // Accepting the event keeps Escape from going on to the field's parents once the field
            // is cleared.
            event->accept();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

} // namespace

BrowserToolbar::BrowserToolbar(AppModel& model, QWidget* parent)
    : QToolBar(parent)
    , model_(model) {
    setObjectName("browserToolbar");
    setMovable(false);
    setFloatable(false);
    // No hide menu: the toolbar is always there.
    setContextMenuPolicy(Qt::PreventContextMenu);
    toggleViewAction()->setEnabled(false);
    setIconSize(QSize(toolbarSymbolSize, toolbarSymbolSize));
    setToolButtonStyle(Qt::ToolButtonIconOnly);

    back_ = button("Back", "chevron.left", Shortcuts::tooltip("Back", Shortcuts::back()));
    forward_ = button("Forward", "chevron.right", Shortcuts::tooltip("Forward", Shortcuts::forward()));
    connect(back_, &QToolButton::clicked, this, [this] { model_.back(); });
    connect(forward_, &QToolButton::clicked, this, [this] { model_.forward(); });
    addWidget(back_);
    addWidget(forward_);

    auto* titles = new QWidget(this);
    auto* titleLayout = new QVBoxLayout(titles);
    titleLayout->setContentsMargins(10, 0, 10, 0);
    titleLayout->setSpacing(0);
    title_ = new ElidedLabel(titles);
    title_->setFont(Appearance::font(Appearance::TextStyle::headline, QFont::Bold));
    subtitle_ = new ElidedLabel(titles);
    subtitle_->setFont(Appearance::font(Appearance::TextStyle::caption));
    Appearance::setTone(subtitle_, Appearance::Tone::secondary);
    titleLayout->addWidget(title_);
    titleLayout->addWidget(subtitle_);
    addWidget(titles);

    // This expanding blank widget takes all spare width, pushing every later item to the right
    // edge.
    auto* stretch = new QWidget(this);
    stretch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addWidget(stretch);

    // The view switch: two segments, 86 wide.
    auto* segments = new SegmentedControl(this);
    segments->setFixedWidth(86);
    segments->setToolTip("List or icon view");
    segments->setAccessibleName("View");
    list_ = segments->addSegment("List", "list.bullet", toolbarSymbolSize);
    icons_ = segments->addSegment("Icons", "square.grid.2x2", toolbarSymbolSize);
    for (QToolButton* segment : {list_, icons_})
        segment->setToolTip("List or icon view");
    connect(list_, &QToolButton::clicked, this, [this] { model_.setIconView(false); });
    connect(icons_, &QToolButton::clicked, this, [this] { model_.setIconView(true); });
    // The action returned by addWidget is kept, not the widget, because a toolbar widget is shown
    // and hidden through its action.
    connectedOnly_.push_back(addWidget(segments));
    connectedOnly_.push_back(spacer());

    send_ = button("Send", "arrow.up.to.line", Shortcuts::tooltip("Send files to phone", Shortcuts::send()));
    save_ = button("Save", "arrow.down.to.line",
                   Shortcuts::tooltip("Save selection to computer", Shortcuts::save()));
    newFolder_ =
        button("New Folder", "folder.badge.plus", Shortcuts::tooltip("New folder", Shortcuts::newFolder()));
    connect(send_, &QToolButton::clicked, this, [this] { model_.importPanel(); });
    connect(save_, &QToolButton::clicked, this, [this] { model_.downloadPanel(); });
    // Unlike the other buttons, this one does not call the model directly.
    connect(newFolder_, &QToolButton::clicked, this, &BrowserToolbar::newFolderRequested);
    for (QToolButton* item : {send_, save_, newFolder_})
        connectedOnly_.push_back(addWidget(item));
    connectedOnly_.push_back(spacer());

    refresh_ =
        button("Refresh", "arrow.clockwise", Shortcuts::tooltip("Refresh", Shortcuts::refresh().front()));
    // An empty tooltip here means button() sets none on Transfers.
    transfers_ = button("Transfers", "arrow.down.circle", QString());
    connect(refresh_, &QToolButton::clicked, this, [this] { refreshOrConnect(model_); });
    connect(transfers_, &QToolButton::clicked, this,
            [this] { model_.setShowTransfers(!model_.showTransfers()); });
    addWidget(refresh_);
    addWidget(transfers_);
    // Its action is not kept, so this spacer stays on show whether connected or not.
    spacer();

    inspector_ = button("Inspector", "sidebar.right",
                        Shortcuts::tooltip("Show inspector", Shortcuts::showInspector()));
    connect(inspector_, &QToolButton::clicked, this,
            [this] { model_.setShowInspector(!model_.showInspector()); });
    addWidget(inspector_);

    search_ = new SearchField(this);
    search_->setPlaceholderText("Search this folder");
    search_->setClearButtonEnabled(true);
    search_->setFixedWidth(200);
    search_->setAccessibleName("Search this folder");
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        const std::string search = text.toStdString();
        // Comparing first means text that update() copied from the model is not written back,
        // which stops a loop between textChanged and searchChanged.
        if (search != model_.search()) model_.setSearch(search);
    });
    addWidget(search_);

    // Every listed change reruns the whole of update, which sets each item from the model afresh.
    for (auto signal : {&AppModel::busyChanged, &AppModel::historyChanged, &AppModel::historyIndexChanged,
                        &AppModel::deviceChanged, &AppModel::storageIDChanged, &AppModel::storagesChanged,
                        &AppModel::isDemoChanged, &AppModel::selectionChanged, &AppModel::activeJobIDChanged,
                        &AppModel::iconViewChanged, &AppModel::searchChanged})
        connect(&model_, signal, this, &BrowserToolbar::update);
    // Icons are drawn once here and then only on palette changes; update never touches them.
    refreshIcons();
    update();
}

QToolButton* BrowserToolbar::button(const QString& title, std::string symbol, const QString& tooltip) {
    auto* item = new QToolButton(this);
    item->setAutoRaise(true);
    item->setText(title);
    item->setAccessibleName(title);
    if (!tooltip.isEmpty()) item->setToolTip(tooltip);
    item->setIconSize(QSize(toolbarSymbolSize, toolbarSymbolSize));
    item->setFocusPolicy(Qt::TabFocus);
    // Recorded so refreshIcons can redraw its icon; the segments, made without button(), are not
    // in this list.
    items_.push_back({item, std::move(symbol)});
    return item;
}

QAction* BrowserToolbar::spacer() {
    auto* gap = new QWidget(this);
    gap->setFixedWidth(fixedSpace);
    return addWidget(gap);
}

void BrowserToolbar::setTitle(const QString& title, const QString& subtitle) {
    title_->setText(title);
    subtitle_->setText(subtitle);
    subtitle_->setVisible(!subtitle.isEmpty());
}

void BrowserToolbar::update() {
    const bool busy = model_.busy();
    const bool connected = model_.isConnected();
    // A busy model with no active job means some other operation holds it; a running transfer
    // alone does not disable Send and Save.
    const bool otherOperation = busy && !model_.activeJobID();
    back_->setEnabled(!busy && model_.canGoBack());
    forward_->setEnabled(!busy && model_.canGoForward());
    for (QAction* item : connectedOnly_)
        item->setVisible(connected);
    (model_.iconView() ? icons_ : list_)->setChecked(true);
    const DeviceStorage* storage = model_.currentStorage();
    // Send needs a real device, a current storage that is writable and no other operation;
    // read-only storage disables it even while idle.
    send_->setEnabled(!model_.isDemo() && storage != nullptr && storage->writable() && !otherOperation);
    save_->setEnabled(!model_.isDemo() && !model_.selection().empty() && !otherOperation);
    // New Folder follows the model's canMutate rule instead of the busy flags above.
    newFolder_->setEnabled(model_.canMutate());
    refresh_->setEnabled(!busy);
    inspector_->setEnabled(connected);
    const QString search = QString::fromStdString(model_.search());
    // Setting the text only when it differs leaves the cursor alone and avoids a needless
    // textChanged round trip.
    if (search_->text() != search) search_->setText(search);
}

void BrowserToolbar::refreshIcons() {
    for (const auto& item : items_)
        item.button->setIcon(Symbols::icon(item.symbol, palette(), toolbarSymbolSize));
}

void BrowserToolbar::changeEvent(QEvent* event) {
    QToolBar::changeEvent(event);
    // Icons are rendered against a palette, so a theme change needs them redrawn once the base
    // class has handled the event.
    if (event->type() == QEvent::PaletteChange) refreshIcons();
}

QStringList BrowserToolbar::visibleItems() const {
    QStringList shown;
    for (QAction* action : actions()) {
        if (!action->isVisible()) continue;
        QWidget* widget = widgetForAction(action);
        if (widget == nullptr) continue;
        // The search field is listed as "Search" whatever its accessible name.
        if (widget == search_) {
            shown << "Search";
        } else if (auto* item = qobject_cast<QToolButton*>(widget)) {
            shown << item->accessibleName();
        } else if (!widget->accessibleName().isEmpty()) {
            shown << widget->accessibleName();
        } else if (widget->maximumWidth() == fixedSpace) {
            shown << "";
        }
    }
    return shown;
}

} // namespace pylune
