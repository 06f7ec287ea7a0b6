#pragma once

#include <QTimer>
#include <QWidget>

namespace pylune {

// A small indeterminate progress spinner: spokes that fade around a circle, turning only while
// the spinner is shown.
class Spinner : public QWidget {
    Q_OBJECT

public:
    explicit Spinner(int size = 16, QWidget* parent = nullptr);

    bool isSpinning() const { return timer_.isActive(); }
    QSize sizeHint() const override { return {size_, size_}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int size_;
    int step_ = 0;
    QTimer timer_;
};

} // namespace pylune
