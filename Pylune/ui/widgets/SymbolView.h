#pragma once

#include "ui/style/Appearance.h"

#include <QWidget>
#include <string>

namespace pylune {

// One symbol drawn in a tone of the widget's own palette, so it follows the window's scheme.
class SymbolView : public QWidget {
    Q_OBJECT

public:
    SymbolView(std::string symbol, int size, Appearance::Tone tone, QWidget* parent = nullptr);

    void setSymbol(std::string symbol);
    void setTone(Appearance::Tone tone);
    const std::string& symbol() const { return symbol_; }
    Appearance::Tone tone() const { return tone_; }
    // The width of the frame the symbol is centred in; the size when not set.
    void setFrameWidth(int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string symbol_;
    int size_;
    int frameWidth_ = 0;
    Appearance::Tone tone_;
};

} // namespace pylune
