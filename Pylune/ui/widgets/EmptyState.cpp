/*
 * Lays out a symbol, a bold title and a secondary description in one column, centred by equal
 * stretches above and below. setContent replaces all three at once, and the getters read them
 * back.
 */
#include "ui/widgets/EmptyState.h"

#include "ui/style/Appearance.h"
#include "ui/widgets/SymbolView.h"

#include <QLabel>
#include <QVBoxLayout>

namespace pylune {
namespace {

constexpr int emptyStateSymbolSize = 44;

// Plain text so titles are never taken as rich text; word wrap lets a long description break
// within the width it is given.
QLabel* centredLabel(const QFont& font, Appearance::Tone tone, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    label->setFont(font);
    Appearance::setTone(label, tone);
    return label;
}

} // namespace

EmptyState::EmptyState(QWidget* parent)
    : QWidget(parent)
    , symbol_(new SymbolView("folder", emptyStateSymbolSize, Appearance::Tone::secondary, this))
    , title_(centredLabel(Appearance::font(17, QFont::Bold), Appearance::Tone::primary, this))
    , description_(
          centredLabel(Appearance::font(Appearance::TextStyle::body), Appearance::Tone::secondary, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(0);
    // This stretch and the one at the end share the spare height equally, centring the group
    // vertically.
    layout->addStretch(1);
    layout->addWidget(symbol_, 0, Qt::AlignHCenter);
    layout->addSpacing(14);
    layout->addWidget(title_);
    layout->addSpacing(6);
    layout->addWidget(description_);
    layout->addStretch(1);
}

void EmptyState::setContent(std::string symbol, const QString& title, const QString& description) {
    symbol_->setSymbol(std::move(symbol));
    title_->setText(title);
    description_->setText(description);
}

const std::string& EmptyState::symbol() const {
    return symbol_->symbol();
}

QString EmptyState::title() const {
    return title_->text();
}

QString EmptyState::description() const {
    return description_->text();
}

} // namespace pylune
