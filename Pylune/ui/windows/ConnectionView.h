#pragma once

#include <QString>
#include <QWidget>
#include <optional>

namespace pylune {

class AppModel;
class ProminentButton;
class Spinner;
class TextBlock;

// What the detail column shows while no phone is connected: how to connect one, the progress
// of a connect, why the last connection failed or ended, and the Connect button. It has no state
// of its own; its texts follow the model's `connecting` and `connectionIssue`.
class ConnectionView : public QWidget {
    Q_OBJECT

public:
    explicit ConnectionView(AppModel& model, QWidget* parent = nullptr);

    // "Connecting…", the title, or "Connect an Android device".
    static QString title(const AppModel& model);
    // The suggestion, when there is an issue that has one.
    static std::optional<QString> suggestion(const AppModel& model);

    TextBlock* titleText() const { return title_; }
    // Shown only with a suggestion.
    TextBlock* suggestionText() const { return suggestion_; }
    Spinner* spinner() const { return spinner_; }
    ProminentButton* connectButton() const { return connect_; }

private:
    void refresh();

    AppModel& model_;
    TextBlock* title_;
    QWidget* suggestionBox_;
    TextBlock* suggestion_;
    QWidget* spinnerBox_;
    Spinner* spinner_;
    ProminentButton* connect_;
};

} // namespace pylune
