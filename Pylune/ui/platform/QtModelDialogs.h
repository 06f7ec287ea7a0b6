#pragma once

#include "model/platform/ModelDialogs.h"

#include <QPointer>
#include <QWidget>

namespace pylune {

// The model's panels and alerts as Qt dialogs over one window. Panels are windows of their own
// (not modal) on Qt's own file dialog, which can take files and folders in one selection; alerts
// are window-modal message boxes. None of them runs a nested event loop: each answers through
// its callback when it closes.
class QtModelDialogs final : public ModelDialogs {
public:
    explicit QtModelDialogs(QWidget* window);

    void openPanel(const FilePanelRequest& request,
                   std::function<void(std::vector<std::filesystem::path>)> onConfirm) override;
    void showAlert(const AlertRequest& request, std::function<void(int)> onAnswer) override;

private:
    QPointer<QWidget> window_;
};

} // namespace pylune
