#pragma once

#include "model/AppModel.h"

#include <QFrame>
#include <QPainterPath>

namespace pylune {

class TransferHistory;

// The transfer history in a popup under the toolbar's Transfers button, shown while the model's
// showTransfers is true. Clicking outside closes it (and sets showTransfers false); the click
// that closes it is not passed on, so a click on the Transfers button while it is open only
// closes it. The Transfers key closes it too, though the popup holds the keyboard.
// Its corners are round. Only a compositor shows a window's transparent pixels as what lies
// under them (an X server alone shows them black), and only Wayland is sure to have one: there
// the popup is translucent outside its rounded shape; elsewhere the shape is its window's mask.
class TransferPopover : public QFrame {
    Q_OBJECT

public:
    TransferPopover(AppModel& model, QWidget* anchor);

    TransferHistory* history() const { return history_; }

protected:
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The popup's rounded shape, in its own coordinates.
    QPainterPath outline() const;
    void follow();
    void refreshJobs();

    AppModel& model_;
    QWidget* anchor_; // the popup's parent: it lives as long
    TransferHistory* history_;
    bool translucent_;
};

} // namespace pylune
