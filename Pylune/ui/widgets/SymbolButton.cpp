/*
 * A tool button whose only content is an icon built by `refreshIcon` from `symbol_`, `size_`,
 * `tone_` and the current palette. The constructor calls it, `setSymbol` calls it, and so does
 * every palette change, so the icon's colours follow the palette.
 */
#include "ui/widgets/SymbolButton.h"

#include "ui/style/Symbols.h"

#include <QEvent>

namespace pylune {

SymbolButton::SymbolButton(std::string symbol, int size, Appearance::Tone tone, QWidget* parent)
    : QToolButton(parent)
    , symbol_(std::move(symbol))
    , size_(size)
    , tone_(tone) {
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIconSize(QSize(size, size));
    setFocusPolicy(Qt::TabFocus);
    refreshIcon();
}

void SymbolButton::setSymbol(std::string symbol) {
    // An unchanged symbol returns early and skips rebuilding the icon.
    if (symbol == symbol_) return;
    symbol_ = std::move(symbol);
    refreshIcon();
}

void SymbolButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) refreshIcon();
    QToolButton::changeEvent(event);
}

void SymbolButton::refreshIcon() {
    // The tertiary colour is passed as a second colour alongside the button's own tone.
    setIcon(Symbols::icon(symbol_, size_, Appearance::color(tone_, palette()),
                          Appearance::color(Appearance::Tone::tertiary, palette())));
}

} // namespace pylune
