#pragma once

#include <QUrl>
#include <QWidget>
#include <filesystem>
#include <functional>

class QComboBox;
class QPushButton;

namespace pylune {

class SwitchButton;

// The settings window: the colour scheme (the "appearance" user default, written at once), the
// "Show hidden files" switch (bound through the model's getter and setter), the fixed transfer
// policy and the version with the acknowledgments. There is no apply step, and Escape closes it,
// as it closes a dialog.
class SettingsWindow : public QWidget {
    Q_OBJECT

public:
    struct Bindings {
        std::function<bool()> showHidden;
        std::function<void(bool)> setShowHidden;
        // The acknowledgments file; the button does nothing when it does not exist.
        std::filesystem::path acknowledgments = bundleAcknowledgments();
        // Opens a file with the user's default application (QDesktopServices when empty).
        std::function<void(const QUrl&)> open;
    };
    static constexpr int windowWidth = 460;
    static constexpr int windowHeight = 410;
    static constexpr auto appearanceKey = "appearance";

    explicit SettingsWindow(Bindings bindings, QWidget* parent = nullptr);

    // Contents/Resources/ACKNOWLEDGMENTS.txt of the bundle this program runs from.
    static std::filesystem::path bundleAcknowledgments();

    // Reads the current values again (the window also does so each time it is shown).
    void refresh();
    void openAcknowledgments();

    QComboBox* appearancePicker() const { return picker_; }
    SwitchButton* showHiddenSwitch() const { return hidden_; }
    QPushButton* acknowledgmentsButton() const { return acknowledgments_; }

signals:
    // The stored "appearance" value after the user picked an option.
    void appearanceChanged(const QString& appearance);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Bindings bindings_;
    QComboBox* picker_;
    SwitchButton* hidden_;
    QPushButton* acknowledgments_;
};

} // namespace pylune
