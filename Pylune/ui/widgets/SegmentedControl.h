#pragma once

#include <QWidget>
#include <string>

class QButtonGroup;
class QHBoxLayout;
class QToolButton;

namespace pylune {

// Symbol segments side by side in one rounded frame, exactly one of them checked. The checked
// segment is filled with the accent colour and its symbol drawn in the text colour that goes
// on it, so it is the one that stands out in either scheme; the others lie quietly on the
// frame's faint fill until hovered.
class SegmentedControl : public QWidget {
    Q_OBJECT

public:
    explicit SegmentedControl(QWidget* parent = nullptr);

    // A checkable segment after the others; its title is its accessible name.
    QToolButton* addSegment(const QString& title, std::string symbol, int symbolSize);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* layout_;
    QButtonGroup* group_;
};

} // namespace pylune
