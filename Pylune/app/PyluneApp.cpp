#include "app/PyluneApp.h"

#include "app/MenuCommands.h"
#include "ui/BrowserView.h"
#include "ui/platform/QtModelDialogs.h"
#include "ui/style/Appearance.h"
#include "ui/windows/PreviewWindow.h"
#include "ui/windows/SettingsWindow.h"
#include "ui/windows/WindowPlacement.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>

namespace pylune {

PyluneApp::Options PyluneApp::Options::from(const QStringList& arguments) {
    // Exact arguments, anywhere on the line.
    return Options{arguments.contains("--demo"), arguments.contains("--screenshot")};
}

PyluneApp::PyluneApp(Options options, ModelServices services)
    : appearance_(std::make_unique<Appearance>())
    , model_(std::make_unique<AppModel>(options.demo, std::move(services))) {
    window_ = std::make_unique<BrowserView>(*model_, BrowserView::Options{options.screenshot});
    dialogs_ = std::make_unique<QtModelDialogs>(window_.get());
    model_->setDialogs(dialogs_.get());
    preview_ = std::make_unique<PreviewWindow>();
    preview_->setOpensOver(window_.get());
    model_->quickLook().setPresenter(preview_.get());
    MenuCommands::Hooks hooks;
    hooks.openSettings = [this] {
        if (!settings().isVisible()) WindowPlacement::placeOver(settings(), window_.get());
        settings().show();
        settings().raise();
        settings().activateWindow();
    };
    hooks.quit = [this] { requestQuit(); };
    hooks.about = [this] { showAbout(); };
    menus_ = new MenuCommands(*model_, *window_, std::move(hooks));
    window_->onCloseRequest = [this] { return requestQuit(); };
    // The one moment the end is certain: the event loop has ended.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { model_->service().transport().stop(); });
    applyAppearance(QSettings().value(SettingsWindow::appearanceKey, "system").toString());
}

PyluneApp::~PyluneApp() {
    model_->setDialogs(nullptr);
    model_->quickLook().setPresenter(nullptr);
}

SettingsWindow& PyluneApp::settings() {
    if (!settings_) {
        SettingsWindow::Bindings bindings;
        bindings.showHidden = [this] { return model_->showHidden(); };
        bindings.setShowHidden = [this](bool show) { model_->setShowHidden(show); };
        settings_ = std::make_unique<SettingsWindow>(std::move(bindings));
        // The window where the scheme is chosen shows it too.
        appearance_->apply(settings_.get(),
                           QSettings().value(SettingsWindow::appearanceKey, "system").toString());
        connect(settings_.get(), &SettingsWindow::appearanceChanged, this, &PyluneApp::applyAppearance);
        connect(model_.get(), &AppModel::showHiddenChanged, settings_.get(), &SettingsWindow::refresh);
    }
    return *settings_;
}

// Every window of the program shows the one scheme chosen, the preview beside the browser too.
void PyluneApp::applyAppearance(const QString& appearance) {
    appearance_->apply(window_.get(), appearance);
    appearance_->apply(preview_.get(), appearance);
    if (settings_) appearance_->apply(settings_.get(), appearance);
}

void PyluneApp::start() {
    window_->show();
    // The window is shown once for the program's life (closing it quits), so the model starts
    // once.
    model_->start();
}

bool PyluneApp::requestQuit() {
    if (quit_ != Quit::notAsked) return quit_ == Quit::agreed;
    quit_ = Quit::asking;
    model_->prepareToQuit([self = QPointer<PyluneApp>(this)](bool mayQuit) {
        PyluneApp* app = self.data();
        if (app == nullptr) return;
        if (!mayQuit) {
            app->quit_ = Quit::notAsked;
            return;
        }
        app->quit_ = Quit::agreed;
        // Queued, so that a close event that asked has ended before Qt closes the windows.
        QMetaObject::invokeMethod(
            app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    return quit_ == Quit::agreed;
}

void PyluneApp::settleAfterQuit() {
    // A failed request resumes its caller through a posted event, which the ended loop no
    // longer runs; the caller may ask again, and that request is failed in the next round.
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::sendPostedEvents();
        model_->service().transport().stop();
    }
}

void PyluneApp::raise() {
    window_->showNormal();
    window_->raise();
    window_->activateWindow();
}

void PyluneApp::showAbout() {
    QMessageBox::about(window_.get(), "About Pylune",
                       "Pylune " PYLUNE_VERSION
                       "\n\nA file manager for Android phones and other MTP devices.");
}

} // namespace pylune
