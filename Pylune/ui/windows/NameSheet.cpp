/*
 * Builds the naming sheet once, in the constructor, and checks every edit against the transfer
 * rules. Each text change re-runs updateConfirm, which enables Create or Rename only while
 * TransferSafety::validateName raises no MTPError. save() checks the name again and runs the
 * commit callback before accepting, guarded by committed_. Each showEvent puts back the initial
 * name and selects the first selected_ characters, so a sheet that is opened again starts afresh.
 */
#include "ui/windows/NameSheet.h"

#include "error/MTPError.h"
#include "transfer/TransferSafety.h"
#include "ui/style/Appearance.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace pylune {

NameSheet::NameSheet(QWidget* parent, const QString& title, const QString& initialName,
                     std::function<void(const QString&)> commit, qsizetype selected)
    : QDialog(parent)
    , commit_(std::move(commit))
    , initialName_(initialName)
    , selected_(selected < 0 ? initialName.size() : std::min(selected, initialName.size()))
    , field_(new QLineEdit(this))
    , confirm_(new QPushButton(
          title == QStringLiteral("Rename") ? QStringLiteral("Rename") : QStringLiteral("Create"), this))
    , cancel_(new QPushButton(QStringLiteral("Cancel"), this)) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(title);
    setFixedWidth(380);

    auto* heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(Appearance::font(Appearance::TextStyle::title3, QFont::Bold));

    field_->setPlaceholderText(QStringLiteral("Name"));
    field_->setClearButtonEnabled(false);

    confirm_->setDefault(true);
    confirm_->setAutoDefault(true);
    cancel_->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(confirm_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(18);
    layout->addWidget(heading);
    layout->addWidget(field_);
    layout->addLayout(buttons);
    // The height comes from the finished layout and is then fixed, so the sheet grows only in
    // width, which is also fixed.
    setFixedHeight(sizeHint().height());

    connect(field_, &QLineEdit::textChanged, this, &NameSheet::updateConfirm);
    connect(confirm_, &QPushButton::clicked, this, &NameSheet::save);
    connect(cancel_, &QPushButton::clicked, this, &NameSheet::dismiss);
    // The explicit updateConfirm call sets the button even when setText signals no change.
    field_->setText(initialName_);
    updateConfirm();
}

QString NameSheet::newFolderName() {
    return QStringLiteral("untitled folder");
}

bool NameSheet::accepts(const QString& name) {
    try {
        // Only MTPError counts as a rejection; any other exception leaves this function.
        TransferSafety::validateName(name.toStdString());
        return true;
    } catch (const MTPError&) {
        return false;
    }
}

qsizetype NameSheet::stemLength(const QString& name, bool folder) {
    const qsizetype whole = name.size();
    if (folder) return whole;
    const qsizetype dot = name.lastIndexOf(u'.');
    // Names with no extension: ".bashrc" (dot at 0), "notes." (trailing dot) and "v1.2 final" (a
    // space after the last dot) all return their full length.
    if (dot <= 0 || dot == whole - 1 || name.indexOf(u' ', dot) >= 0) return whole;
    // The archives whose extension is two words long.
    static const QString tar = QStringLiteral(".tar");
    // For "backup.tar.gz" the last dot is at 10, and "backup.tar" ends in ".tar", so the result is
    // 10 - 4 = 6. The `dot > 4` test keeps ".tar.gz" at 4, which selects ".tar" rather than
    // nothing.
    if (dot > tar.size() && QStringView(name).first(dot).endsWith(tar, Qt::CaseInsensitive))
        return dot - tar.size();
    return dot;
}

QString NameSheet::name() const {
    return field_->text();
}

bool NameSheet::canConfirm() const {
    return confirm_->isEnabled();
}

void NameSheet::save() {
    // committed_ stops a second commit, for example from Return and a click that both arrive
    // before the sheet closes.
    if (committed_ || !accepts(name())) return;
    committed_ = true;
    // The callback runs while the sheet is still open, and accept() follows.
    if (commit_) commit_(name());
    accept();
}

void NameSheet::dismiss() {
    reject();
}

void NameSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Resetting the text here drops any edits left from an earlier showing of the same sheet.
    field_->setText(initialName_);
    // QLineEdit takes an int; selected_ never exceeds the name's length.
    field_->setSelection(0, static_cast<int>(selected_));
    field_->setFocus(Qt::OtherFocusReason);
}

void NameSheet::updateConfirm() {
    confirm_->setEnabled(accepts(field_->text()));
}

} // namespace pylune
