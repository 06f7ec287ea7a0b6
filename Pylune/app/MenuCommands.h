#pragma once

#include "model/AppModel.h"

#include <QObject>
#include <functional>

class QAction;

namespace pylune {

class BrowserView;

// The menu bar's commands: File, Edit, View, Go and Help. Each item's enabled state is worked
// out from the model whenever a field it reads changes; each action calls one model operation
// or sets one model field. The File commands are not disabled while the model is busy: its own
// guards decide then.
class MenuCommands : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        std::function<void()> openSettings;
        std::function<void()> quit;
        std::function<void()> about;
    };

    MenuCommands(AppModel& model, BrowserView& window, Hooks hooks);

    // The connection help every state may show.
    static AppNotice connectionHelp();

    QAction* newFolder = nullptr;
    QAction* send = nullptr;
    QAction* save = nullptr;
    QAction* settings = nullptr;
    QAction* quit = nullptr;
    QAction* rename = nullptr;
    QAction* remove = nullptr;
    QAction* showInspector = nullptr;
    QAction* showHiddenFiles = nullptr;
    QAction* transfers = nullptr;
    QAction* back = nullptr;
    QAction* forward = nullptr;
    QAction* enclosingFolder = nullptr;
    QAction* openSelection = nullptr;
    QAction* refresh = nullptr;
    QAction* disconnect = nullptr;
    QAction* sampleFiles = nullptr;
    QAction* help = nullptr;
    QAction* aboutPylune = nullptr;

private:
    void update();

    AppModel& model_;
    BrowserView& window_;
};

} // namespace pylune
