#pragma once

#include <QTimer>
#include <QWidget>
#include <chrono>

class QLabel;

namespace pylune {

class Spinner;

// Over a view whose content is being changed or replaced, where the user is looking: once the
// view has been busy for `delay` (a quick operation shows nothing), a veil of the view's
// background over the whole of it, with a spinner and a short text ("Loading…") at its centre.
// The view under it stays as it was; the veil takes no mouse events. It covers its parent,
// following its size.
class BusyOverlay : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds delay{500};

    explicit BusyOverlay(QWidget* parent);

    // Busy or not; the wait starts when the view becomes busy and ends when it is no longer.
    void setBusy(bool busy);
    // What is under way; while it is empty nothing shows, however long the view is busy.
    void setText(const QString& text);

    bool isBusy() const { return busy_; }
    QString text() const;
    Spinner* spinner() const { return spinner_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showWhenDue();

    bool busy_ = false;
    bool waited_ = false;
    QTimer wait_;
    Spinner* spinner_;
    QLabel* label_;
};

} // namespace pylune
