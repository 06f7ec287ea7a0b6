/*
 * Builds a settings window of three rounded FormGroup panels (Appearance, File transfers, About)
 * inside a ScrollingPage. The appearance choice is written to QSettings under appearanceKey and
 * announced through appearanceChanged. The hidden-files switch reads and writes only through the
 * bindings. refresh() loads both controls from their sources at construction and on every show.
 * The acknowledgments button opens a file through bindings_.open, or QDesktopServices when that is
 * empty.
 */
#include "ui/windows/SettingsWindow.h"

#include "ui/style/Appearance.h"
#include "ui/widgets/ScrollingPage.h"
#include "ui/widgets/SwitchButton.h"
#include "ui/windows/ScreenFit.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <array>

namespace pylune {
namespace {

using Tone = Appearance::Tone;

struct Choice {
    const char* text;
    const char* value;
};
// `text` is what the picker shows and `value` what it stores; refresh finds the item by value.
constexpr std::array<Choice, 3> choices{{{"System", "system"}, {"Light", "light"}, {"Dark", "dark"}}};

// One group of a grouped form: a rounded panel of rows with hairlines between them.
class FormGroup : public QWidget {
public:
    explicit FormGroup(QWidget* parent)
        : QWidget(parent)
        , rows_(new QVBoxLayout(this)) {
        rows_->setContentsMargins(14, 4, 14, 4);
        rows_->setSpacing(0);
    }

    void addRow(QWidget* row) {
        // A divider goes before each row but the first, so n rows have n - 1 hairlines.
        if (rows_->count() > 0) rows_->addWidget(Appearance::divider(this));
        rows_->addWidget(row);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath panel;
        // The half-pixel inset puts the 1-pixel outline on pixel centres, so it stays sharp and
        // inside the widget.
        panel.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        // In a dark palette the panel is the window colour lightened to 135%, so it stands out
        // from the background; in a light one it takes the Base colour.
        QColor fill = Appearance::isDark(palette()) ? palette().color(QPalette::Window).lighter(135)
                                                    : palette().color(QPalette::Base);
        painter.fillPath(panel, fill);
        painter.setPen(QPen(Appearance::color(Tone::separator, palette()), 1));
        painter.drawPath(panel);
    }

private:
    QVBoxLayout* rows_;
};

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A labelled row: the label at the leading edge, the value or control at the trailing one.
QWidget* labelledRow(const QString& text, QWidget* value, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 9, 0, 9);
    layout->addWidget(plainLabel(text, row));
    // The stretch pushes the value to the trailing edge, however wide the label.
    layout->addStretch(1);
    layout->addWidget(value);
    return row;
}

QLabel* sectionHeader(const QString& text, QWidget* parent) {
    auto* label = plainLabel(text, parent);
    label->setFont(Appearance::font(Appearance::TextStyle::headline));
    label->setContentsMargins(4, 0, 0, 0);
    return label;
}

QLabel* valueText(const QString& text, QWidget* parent) {
    auto* label = plainLabel(text, parent);
    Appearance::setTone(label, Tone::secondary);
    return label;
}

} // namespace

SettingsWindow::SettingsWindow(Bindings bindings, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , bindings_(std::move(bindings))
    , picker_(new QComboBox(this))
    , hidden_(new SwitchButton(this))
    , acknowledgments_(new QPushButton(QStringLiteral("Open acknowledgments"), this)) {
    setWindowTitle(QStringLiteral("Settings"));
    // Its one size, or less where the screen has no room for it: the form then scrolls.
    setMaximumSize(windowWidth, windowHeight);
    ScreenFit::apply(*this, {windowWidth, windowHeight}, {windowWidth, windowHeight});

    for (const auto& choice : choices)
        picker_->addItem(QString::fromLatin1(choice.text), QString::fromLatin1(choice.value));
    // activated fires only on a choice by the user, not on setCurrentIndex in refresh, so loading
    // a value never writes it back.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        // A negative index means no item, so nothing is stored.
        if (index < 0) return;
        const QString value = picker_->itemData(index).toString();
        QSettings().setValue(appearanceKey, value);
        emit appearanceChanged(value);
    });
    // toggled also fires on setChecked, which is why refresh blocks the switch's signals while it
    // loads.
    connect(hidden_, &QAbstractButton::toggled, this, [this](bool on) {
        if (bindings_.setShowHidden) bindings_.setShowHidden(on);
    });
    connect(acknowledgments_, &QPushButton::clicked, this, &SettingsWindow::openAcknowledgments);

    auto* appearance = new FormGroup(this);
    appearance->addRow(labelledRow(QStringLiteral("Appearance"), picker_, appearance));
    appearance->addRow(labelledRow(QStringLiteral("Show hidden files"), hidden_, appearance));

    auto* transfers = new FormGroup(this);
    transfers->addRow(labelledRow(QStringLiteral("Existing files"),
                                  valueText(QStringLiteral("Never overwrite"), nullptr), transfers));
    auto* policy =
        valueText(QStringLiteral("If a name already exists, choose another folder or rename the file. "
                                 "Downloaded file sizes are checked before saving."),
                  transfers);
    policy->setFont(Appearance::font(Appearance::TextStyle::callout));
    policy->setWordWrap(true);
    policy->setContentsMargins(0, 9, 0, 9);
    transfers->addRow(policy);

    auto* about = new FormGroup(this);
    about->addRow(
        labelledRow(QStringLiteral("Pylune"), valueText(QStringLiteral(PYLUNE_VERSION), nullptr), about));
    auto* buttonRow = new QWidget(about);
    auto* buttonLayout = new QHBoxLayout(buttonRow);
    buttonLayout->setContentsMargins(0, 8, 0, 8);
    buttonLayout->addWidget(acknowledgments_);
    buttonLayout->addStretch(1);
    about->addRow(buttonRow);

    auto* form = new QWidget(this);
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->setSpacing(6);
    const auto section = [&](const QString& title, QWidget* group) {
        layout->addWidget(sectionHeader(title, form));
        layout->addWidget(group);
        layout->addSpacing(10);
    };
    section(QStringLiteral("Appearance"), appearance);
    section(QStringLiteral("File transfers"), transfers);
    section(QStringLiteral("About"), about);
    layout->addStretch(1);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(new ScrollingPage(form, this));
    // Called here so the controls hold their values before the first show.
    refresh();
}

std::filesystem::path SettingsWindow::bundleAcknowledgments() {
    // The program is Contents/MacOS/Pylune; its resources are beside that folder.
    const QString contents = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(".."));
    return std::filesystem::path(QDir::cleanPath(contents).toStdString()) / "Resources" /
           "ACKNOWLEDGMENTS.txt";
}

void SettingsWindow::refresh() {
    const QString stored = QSettings().value(appearanceKey, QStringLiteral("system")).toString();
    // A value other than the three options selects none.
    picker_->setCurrentIndex(picker_->findData(stored));
    const QSignalBlocker blocker(hidden_);
    // With no showHidden binding the switch shows as off.
    hidden_->setChecked(bindings_.showHidden && bindings_.showHidden());
}

void SettingsWindow::openAcknowledgments() {
    std::error_code error;
    // The error_code overload doesn't throw: a missing path, or one that can't be checked, means
    // the button does nothing.
    if (!std::filesystem::is_regular_file(bindings_.acknowledgments, error)) return;
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(bindings_.acknowledgments.string()));
    // Whether the open succeeds is not checked.
    if (bindings_.open)
        bindings_.open(url);
    else
        QDesktopServices::openUrl(url);
}

void SettingsWindow::showEvent(QShowEvent* event) {
    // Refreshing before the base class shows the window picks up changes made elsewhere while it
    // was hidden.
    refresh();
    QWidget::showEvent(event);
}

void SettingsWindow::keyPressEvent(QKeyEvent* event) {
    // QKeySequence::Cancel is Escape, so Escape closes the window as it does the other sheets.
    if (event->matches(QKeySequence::Cancel)) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace pylune
