#pragma once

#include "model/AppModel.h"

#include <QObject>
#include <QStringList>
#include <memory>

namespace pylune {

class Appearance;
class BrowserView;
class MenuCommands;
class PreviewWindow;
class QtModelDialogs;
class SettingsWindow;

// The application: its one model (in demo mode when "--demo" is among the arguments), the main
// window with its menus, the settings and preview windows, and the quit gate. There is no
// dock here, so closing the main window is a request to quit; the model may refuse it while a
// transfer runs.
//
// The gate decides once per request. Once it has agreed, Qt's own quit runs: it closes every
// window, which now accepts, and ends the event loop; only then, when the end is certain, is the
// engine host stopped. A refusal changes nothing: the transfer runs on and the window stays.
class PyluneApp : public QObject {
    Q_OBJECT

public:
    struct Options {
        bool demo = false;
        bool screenshot = false;
        static Options from(const QStringList& arguments);
    };

    explicit PyluneApp(Options options, ModelServices services = ModelServices::system());
    ~PyluneApp() override;

    // Shows the main window and makes the first connection.
    void start();
    // Asks the model whether the program may end, and ends it when it may. True once the gate
    // has agreed (then, or at an earlier request); false while it asks or after it refused.
    bool requestQuit();
    // Brings the main window to the front (a second launch asked for it).
    void raise();
    // Once the event loop has ended: lets the requests that stopping the engine host failed
    // end with that failure, instead of staying suspended for good, and stops any engine host
    // they started meanwhile.
    void settleAfterQuit();

    AppModel& model() const { return *model_; }
    BrowserView& window() const { return *window_; }
    SettingsWindow& settings();
    MenuCommands& menus() const { return *menus_; }
    PreviewWindow& preview() const { return *preview_; }

private:
    enum class Quit { notAsked, asking, agreed };

    void showAbout();
    void applyAppearance(const QString& appearance);

    std::unique_ptr<Appearance> appearance_;
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<BrowserView> window_;
    std::unique_ptr<QtModelDialogs> dialogs_;
    std::unique_ptr<PreviewWindow> preview_;
    std::unique_ptr<SettingsWindow> settings_;
    MenuCommands* menus_ = nullptr;
    Quit quit_ = Quit::notAsked;
};

} // namespace pylune
