#pragma once

#include <QAbstractButton>

namespace pylune {

// An on/off switch (a checkable button drawn as a track with a knob), for settings that take
// effect at once.
class SwitchButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit SwitchButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace pylune
