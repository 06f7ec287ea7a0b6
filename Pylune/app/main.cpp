#include "app/PyluneApp.h"
#include "app/SingleInstance.h"
#include "bridge/BridgeClient.h"

#include <QApplication>
#include <QIcon>
#include <csignal>

int main(int argc, char** argv) {
    // A write to the engine host's closed pipe must fail as an error, not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication application(argc, argv);
    QApplication::setOrganizationName("Pylune");
    QApplication::setApplicationName("Pylune");
    QApplication::setApplicationVersion(PYLUNE_VERSION);
    QApplication::setDesktopFileName("pylune");
    QApplication::setWindowIcon(QIcon(":/pylune.svg"));
    // Closing the main window asks the model first; the program ends only when it agrees.
    QApplication::setQuitOnLastWindowClosed(false);

    pylune::SingleInstance instance;
    if (instance.anotherIsRunning()) return 0;

    pylune::PyluneApp app(pylune::PyluneApp::Options::from(QApplication::arguments()));
    instance.onRaise = [&app] { app.raise(); };
    app.start();
    const int status = QApplication::exec();
    app.settleAfterQuit();
    // The engine host, stopped as the event loop ended, closes its session with the phone before
    // the program ends; one that takes longer than its kill deadline is killed by then.
    pylune::BridgeClient::awaitStoppedEngineHosts(pylune::BridgeTiming{}.killGrace * 2);
    return status;
}
