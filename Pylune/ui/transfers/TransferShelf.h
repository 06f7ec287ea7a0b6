#pragma once

#include "model/TransferJob.h"

#include <QWidget>
#include <functional>

class QProgressBar;

namespace pylune {

class ElidedLabel;
class SymbolButton;
class SymbolView;

// The panel that floats over the bottom of the browser while a transfer runs: direction, state
// and title of the job, a progress bar, the item being moved, bytes and speed, and a stop
// button. It shows one TransferJob value; its host calls setJob on every change of the job.
class TransferShelf : public QWidget {
    Q_OBJECT

public:
    explicit TransferShelf(std::function<void()> onStop, QWidget* parent = nullptr);

    void setJob(const TransferJob& job);

    // What the rows show now (for tests and accessibility).
    QString titleText() const;
    QString percentText() const; // empty without progress
    QString itemText() const;
    QString detailsText() const; // empty without progress
    QProgressBar* progressBar() const { return bar_; }
    SymbolButton* stopButton() const { return stop_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void()> onStop_;
    SymbolView* direction_;
    ElidedLabel* title_;
    ElidedLabel* percent_;
    QProgressBar* bar_;
    ElidedLabel* item_;
    ElidedLabel* details_;
    SymbolButton* stop_;
};

} // namespace pylune
