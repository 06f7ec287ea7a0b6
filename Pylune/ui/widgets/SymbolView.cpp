/*
 * A fixed-size widget that paints one symbol pixmap centred in itself. The symbol and tone setters
 * repaint only when the value changes. `setFrameWidth` changes only the size hint, so it asks the
 * layout for new geometry instead of a repaint.
 */
#include "ui/widgets/SymbolView.h"

#include "ui/style/Symbols.h"

#include <QPainter>

namespace pylune {

SymbolView::SymbolView(std::string symbol, int size, Appearance::Tone tone, QWidget* parent)
    : QWidget(parent)
    , symbol_(std::move(symbol))
    , size_(size)
    , tone_(tone) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolView::setSymbol(std::string symbol) {
    if (symbol == symbol_) return;
    symbol_ = std::move(symbol);
    update();
}

void SymbolView::setTone(Appearance::Tone tone) {
    if (tone == tone_) return;
    tone_ = tone;
    update();
}

void SymbolView::setFrameWidth(int width) {
    frameWidth_ = width;
    updateGeometry();
}

QSize SymbolView::sizeHint() const {
    // The width is the larger of the symbol size and the frame width. For example, size 16 with
    // frame 24 gives 24×16; the default frame of 0 gives a 16×16 square.
    return {std::max(size_, frameWidth_), size_};
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPixmap pixmap =
        Symbols::pixmap(symbol_, size_, Appearance::color(tone_, palette()), devicePixelRatioF());
    // Integer halves of the spare space centre the symbol. The offset is negative when the widget
    // is smaller than the symbol.
    const QPoint origin((width() - size_) / 2, (height() - size_) / 2);
    painter.drawPixmap(origin, pixmap);
}

} // namespace pylune
