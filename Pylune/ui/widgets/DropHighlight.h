#pragma once

#include <QWidget>

namespace pylune {

// The outline drawn over an area while files are dragged over it: a rounded rectangle (radius
// 10) inset 6 from the area's edges, its 3-point line inside that rectangle, in the accent
// colour. It covers its parent, follows its size and never takes mouse events.
class DropHighlight : public QWidget {
    Q_OBJECT

public:
    static constexpr int inset = 6;
    static constexpr qreal radius = 10;
    static constexpr qreal lineWidth = 3;

    explicit DropHighlight(QWidget* area);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace pylune
