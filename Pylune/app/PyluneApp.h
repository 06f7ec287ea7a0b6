#pragma once

#include "model/AppModel.h"

#include <QCoreApplication>
#include <QObject>
#include <QStringList>
#include <functional>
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
    // Asks the model whether the program may end; quits the event loop when it may.
    void requestQuit();
    // Brings the main window to the front (a second launch asked for it).
    void raise();

    // What ends the program once the model agrees (the event loop's end, unless replaced).
    std::function<void()> quit = [] { QCoreApplication::quit(); };

    AppModel& model() const { return *model_; }
    BrowserView& window() const { return *window_; }
    SettingsWindow& settings();
    MenuCommands& menus() const { return *menus_; }

private:
    void showAbout();

    std::unique_ptr<Appearance> appearance_;
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<BrowserView> window_;
    std::unique_ptr<QtModelDialogs> dialogs_;
    std::unique_ptr<PreviewWindow> preview_;
    std::unique_ptr<SettingsWindow> settings_;
    MenuCommands* menus_ = nullptr;
    bool quitting_ = false;
};

} // namespace pylune
