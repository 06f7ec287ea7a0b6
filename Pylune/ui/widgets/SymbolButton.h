#pragma once

#include "ui/style/Appearance.h"

#include <QToolButton>
#include <string>

namespace pylune {

// A borderless button that shows only a symbol, in a tone of its own palette (and tertiary when
// disabled); its icon is drawn again whenever the palette changes.
class SymbolButton : public QToolButton {
    Q_OBJECT

public:
    SymbolButton(std::string symbol, int size, Appearance::Tone tone, QWidget* parent = nullptr);

    void setSymbol(std::string symbol);
    const std::string& symbol() const { return symbol_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refreshIcon();

    std::string symbol_;
    int size_;
    Appearance::Tone tone_;
};

} // namespace pylune
