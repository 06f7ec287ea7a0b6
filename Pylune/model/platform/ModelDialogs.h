#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace pylune {

// A file-open panel as the model asks for it.
struct FilePanelRequest {
    std::string title;
    std::string prompt; // the confirm button's label
    bool chooseFiles = true;
    bool chooseFolders = false;
    bool multiple = false;
    bool canCreateFolders = false;
    // The folder the panel shows when it opens.
    std::filesystem::path folder;
};

// A warning alert. The first button is the default one and also what Escape answers.
struct AlertRequest {
    std::string message;
    std::string informative;
    std::vector<std::string> buttons;
};

// The panels and alerts the model opens. Every one is opened without blocking (no nested event
// loop) and answers later on the main thread through its callback; the interface supplies the
// real dialogs and the tests replace them.
class ModelDialogs {
public:
    virtual ~ModelDialogs() = default;
    // `onConfirm` is called with the chosen items in the panel's order, and not at all when the
    // panel is cancelled.
    virtual void openPanel(const FilePanelRequest& request,
                           std::function<void(std::vector<std::filesystem::path>)> onConfirm) = 0;
    // `onAnswer` receives the index of the chosen button; Escape answers 0.
    virtual void showAlert(const AlertRequest& request, std::function<void(int)> onAnswer) = 0;
};

} // namespace pylune
