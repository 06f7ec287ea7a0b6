/*
 * A side panel with a header and close button above a stack of pages: a hint when nothing is
 * selected, a count when several items are, and scrolling details for a single file. `refresh`
 * picks the page from the model's selected files whenever the selection, files, storages or
 * storage ID change. `showDetails` fills the icon, name, kind, detail rows and Preview button from
 * one RemoteFile, and keeps a copy in `shown_` for Preview. The static `details` and
 * `modifiedText` build the row texts, and the accessors read back what the widgets show. `refresh`
 * selects the first two pages by index, so the order in which pages are added matters.
 */
#include "ui/windows/InspectorView.h"

#include "model/AppModel.h"
#include "ui/browser/FileTableModel.h"
#include "ui/style/Appearance.h"
#include "ui/style/FileIcon.h"
#include "ui/style/PlainText.h"
#include "ui/widgets/ElidedLabel.h"
#include "ui/widgets/SymbolButton.h"
#include "ui/widgets/SymbolView.h"
#include "ui/widgets/TextBlock.h"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace pylune {
namespace {

using Tone = Appearance::Tone;

constexpr int iconSize = 76;
// The label and value rows are built once. `details` yields two or three rows, and rows beyond
// those are hidden.
constexpr int detailRows = 3;

// A page whose content sits in the middle of the space under the header.
QWidget* centredPage(QWidget* parent, QWidget* symbol, QWidget* text, int textTop, int textSides) {
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* box = new QVBoxLayout;
    box->setContentsMargins(textSides, textTop, textSides, textSides);
    box->addWidget(text);
    column->addLayout(box);
    column->addStretch(1);
    return page;
}

} // namespace

InspectorView::InspectorView(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , close_(new SymbolButton("xmark", 10, Tone::secondary, this))
    , pages_(new QStackedWidget(this)) {
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);

    // Header.
    auto* heading = Appearance::label(QStringLiteral("Information"),
                                      Appearance::font(Appearance::TextStyle::body, QFont::DemiBold),
                                      Tone::primary, this);
    close_->setToolTip(QStringLiteral("Close inspector"));
    // The close button only sets the model's show-inspector flag to false.
    connect(close_, &QToolButton::clicked, this, [this] { model_.setShowInspector(false); });
    auto* header = new QHBoxLayout;
    header->setContentsMargins(18, 18, 18, 18);
    header->addWidget(heading);
    header->addStretch(1);
    header->addWidget(close_);

    // Empty and multiple.
    hint_ = Appearance::label(QStringLiteral("Select a file to see its details."),
                              Appearance::font(Appearance::TextStyle::callout), Tone::secondary, pages_);
    hint_->setAlignment(Qt::AlignHCenter);
    hint_->setWordWrap(true);
    // Pages are added in this order: 0 for empty, 1 for multiple, then the details scroll area.
    pages_->addWidget(centredPage(pages_, new SymbolView("info.circle", 32, Tone::tertiary), hint_, 20, 20));
    count_ = Appearance::label(QString(), Appearance::font(Appearance::TextStyle::headline), Tone::primary,
                               pages_);
    count_->setAlignment(Qt::AlignHCenter);
    pages_->addWidget(centredPage(pages_, new SymbolView("doc.on.doc", 48, Tone::secondary), count_, 18, 0));

    // Single: the details, scrolling.
    scroll_ = new QScrollArea(pages_);
    scroll_->setFrameShape(QFrame::NoFrame);
    // A resizable widget keeps the content as wide as the viewport, so the text blocks wrap
    // instead of scrolling sideways.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The viewport and content are left unfilled, so the panel's Window background shows through.
    scroll_->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(22, 30, 22, 22);
    stack->setSpacing(16);

    icon_ = new QLabel(content);
    icon_->setFixedSize(FileIcon::frame(iconSize), FileIcon::frame(iconSize));
    stack->addWidget(icon_, 0, Qt::AlignHCenter);

    name_ = new TextBlock(content);
    name_->setFont(Appearance::font(14, QFont::DemiBold));
    name_->setTextAlignment(Qt::AlignHCenter);
    // A long name is cut to three lines, shortened in the middle.
    name_->setMaximumLines(3);
    name_->setSelectable(true);
    stack->addWidget(name_);

    kind_ = new ElidedLabel(content);
    kind_->setFont(Appearance::font(Appearance::TextStyle::callout));
    kind_->setAlignment(Qt::AlignCenter);
    Appearance::setTone(kind_, Tone::secondary);
    stack->addWidget(kind_);

    auto* line = new QVBoxLayout;
    line->setContentsMargins(0, 7, 0, 7);
    line->addWidget(Appearance::divider(content));
    stack->addLayout(line);

    rows_ = new QVBoxLayout;
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(17);
    for (int i = 0; i < detailRows; ++i) {
        auto* row = new QWidget(content);
        auto* lines = new QVBoxLayout(row);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(5);
        auto* label = Appearance::label(QString(), Appearance::font(10, QFont::Medium), Tone::secondary, row);
        auto* value = new TextBlock(row);
        value->setFont(Appearance::font(12));
        value->setSelectable(true);
        lines->addWidget(label);
        lines->addWidget(value);
        rows_->addWidget(row);
        // Each label's parent is its row widget, which `showDetails` hides or shows and
        // `shownDetails` tests.
        rowWidgets_.emplace_back(label, value);
    }
    stack->addLayout(rows_);

    previewBox_ = new QWidget(content);
    auto* previewLayout = new QVBoxLayout(previewBox_);
    previewLayout->setContentsMargins(0, 12, 0, 0);
    preview_ = new QPushButton(QStringLiteral("Preview"), previewBox_);
    previewLayout->addWidget(preview_, 0, Qt::AlignHCenter);
    stack->addWidget(previewBox_);
    // The trailing stretch keeps short details at the top of the scroll area.
    stack->addStretch(1);
    connect(preview_, &QPushButton::clicked, this, [this] {
        // `shown_` holds a file only on the single-file page, so a click does nothing otherwise.
        if (shown_) model_.preview(*shown_);
    });

    scroll_->setWidget(content);
    pages_->addWidget(scroll_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(header);
    column->addWidget(Appearance::divider(this));
    column->addWidget(pages_, 1);

    for (const auto signal : {&AppModel::selectionChanged, &AppModel::filesChanged,
                              &AppModel::storagesChanged, &AppModel::storageIDChanged})
        connect(&model_, signal, this, &InspectorView::refresh);
    // The Preview button's enabled state follows busy and demo on its own, without a full refresh.
    connect(&model_, &AppModel::busyChanged, this, &InspectorView::refreshPreviewButton);
    connect(&model_, &AppModel::isDemoChanged, this, &InspectorView::refreshPreviewButton);
    refresh();
}

QString InspectorView::modifiedText(const Date& date, const QLocale& locale) {
    // The date part comes from FileTableModel; the local time of day is appended in short form
    // after a comma.
    const QTime time = QDateTime::fromSecsSinceEpoch(date.seconds, Qt::LocalTime).time();
    return FileTableModel::dateText(date, locale) + QStringLiteral(", ") +
           locale.toString(time, QLocale::ShortFormat);
}

std::vector<InspectorView::Detail> InspectorView::details(const RemoteFile& file, const AppModel& model,
                                                          const QLocale& locale) {
    std::vector<Detail> rows;
    // Size always comes first and Location last; Modified appears only when the file has a date,
    // giving two or three rows.
    rows.push_back({QStringLiteral("Size"), FileTableModel::sizeText(file)});
    if (const auto modified = file.modified())
        rows.push_back({QStringLiteral("Modified"), modifiedText(*modified, locale)});
    QString location;
    // A file at the root shows the current storage's name, or "/" when there is no current
    // storage.
    if (file.parentPath == "/") {
        const DeviceStorage* storage = model.currentStorage();
        location = storage ? PlainText::fromUTF8(storage->name()) : QStringLiteral("/");
    } else {
        location = PlainText::fromUTF8(file.parentPath);
    }
    rows.push_back({QStringLiteral("Location"), location});
    return rows;
}

QString InspectorView::hintText() const {
    return hint_->text();
}

QString InspectorView::countText() const {
    return count_->text();
}

QString InspectorView::kindText() const {
    return kind_->text();
}

std::vector<InspectorView::Detail> InspectorView::shownDetails() const {
    std::vector<Detail> shown;
    for (const auto& [label, value] : rowWidgets_)
        if (!label->parentWidget()->isHidden()) shown.push_back({label->text(), value->content()});
    return shown;
}

void InspectorView::refresh() {
    const auto selected = model_.selectedFiles();
    // Exactly one selected file shows the details page.
    if (selected.size() == 1) {
        state_ = State::single;
        showDetails(selected.front());
        pages_->setCurrentWidget(scroll_);
        return;
    }
    // Clearing `shown_` means the next single file counts as another, so its details start
    // scrolled to the top.
    shown_.reset();
    if (selected.empty()) {
        state_ = State::empty;
        pages_->setCurrentIndex(0);
    } else {
        state_ = State::multiple;
        // The selection's own size: the two agree whenever every selected path is listed.
        count_->setText(QString::number(static_cast<qint64>(model_.selection().size())) +
                        QStringLiteral(" items selected"));
        pages_->setCurrentIndex(1);
    }
}

void InspectorView::showDetails(const RemoteFile& file) {
    // Worked out before `shown_` is overwritten. A refresh of the same path keeps the scroll
    // position.
    const bool another = !shown_ || shown_->path != file.path;
    shown_ = file;
    icon_->setPixmap(FileIcon::pixmap(file, iconSize, devicePixelRatioF()));
    name_->setContent(PlainText::fromUTF8(file.name));
    kind_->setText(PlainText::fromUTF8(file.kind()));
    const auto rows = details(file, model_);
    for (std::size_t i = 0; i < rowWidgets_.size(); ++i) {
        auto [label, value] = rowWidgets_[i];
        const bool used = i < rows.size();
        // For example, a file without a modified date fills two rows and hides the third.
        label->parentWidget()->setVisible(used);
        if (!used) continue;
        label->setText(rows[i].label);
        value->setContent(rows[i].value);
    }
    // Folders get no Preview button.
    previewBox_->setVisible(!file.isFolder);
    refreshPreviewButton();
    // Another entry's details start at their top.
    if (another) scroll_->verticalScrollBar()->setValue(0);
}

void InspectorView::refreshPreviewButton() {
    // Preview is enabled only when the model is neither busy nor in demo mode.
    preview_->setEnabled(!model_.busy() && !model_.isDemo());
}

} // namespace pylune
