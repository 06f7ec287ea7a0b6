/*
 * Builds the main window's File, Edit, View, Go and Help menus as QActions. Each action's
 * triggered signal calls one AppModel operation, a naming request on the window, or one of the
 * application's hooks. The constructor keeps every action in a public field and subscribes
 * update() to the model's change signals. It then calls update() once, so enabled, checked and
 * text states match the model before the first change arrives. update() recomputes every state
 * from model getters alone, so it may run any number of times.
 */
#include "app/MenuCommands.h"

#include "ui/BrowserView.h"
#include "ui/ModelActions.h"
#include "ui/style/Shortcuts.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace pylune {

// Each call makes a new random id, so every returned notice is a distinct one even though the text
// is the same.
AppNotice MenuCommands::connectionHelp() {
    return AppNotice{
        UUID::random(), "Connect your Android device",
        "1. Use a USB cable that supports data.\n2. Unlock your phone.\n3. Tap its USB notification and "
        "choose File Transfer.\n4. Allow access if prompted.\n\nQuit other MTP clients if they’re using "
        "the connection. Connect one device at a time.",
        true};
}

// Parented to the window, so Qt deletes this object together with the window.
MenuCommands::MenuCommands(AppModel& model, BrowserView& window, Hooks hooks)
    : QObject(&window)
    , model_(model)
    , window_(window) {
    QMenuBar* bar = window.menuBar();
    // Every item belongs to the window, so its keys work wherever the focus is in it.
    const auto item = [&](QMenu* menu, const QString& text, auto&& action) {
        QAction* added = menu->addAction(text);
        connect(added, &QAction::triggered, this, std::forward<decltype(action)>(action));
        return added;
    };

    QMenu* file = bar->addMenu("File");
    // canMutate() is checked again when triggered, so an enabled state that is out of date cannot
    // open the naming sheet while busy, in demo mode, or on a read-only storage. No file means a
    // new folder rather than a rename.
    newFolder = item(file, "New Folder…", [this] {
        if (model_.canMutate()) window_.requestName(std::nullopt);
    });
    newFolder->setShortcut(Shortcuts::newFolder());
    file->addSeparator();
    send = item(file, "Send Files to Phone…", [this] { model_.importPanel(); });
    send->setShortcut(Shortcuts::send());
    save = item(file, "Save Selection to Computer…", [this] { model_.downloadPanel(); });
    save->setShortcut(Shortcuts::save());
    file->addSeparator();
    // The hook is copied into the lambda, so `hooks` may go away after construction. An empty hook
    // makes the item do nothing.
    settings = item(file, "Settings…", [open = hooks.openSettings] {
        if (open) open();
    });
    settings->setShortcut(Shortcuts::settings());
    // Qt may move items with a menu role into the platform's application menu. Elsewhere the role
    // has no effect.
    settings->setMenuRole(QAction::PreferencesRole);
    file->addSeparator();
    quit = item(file, "Quit", [stop = hooks.quit] {
        if (stop) stop();
    });
    quit->setShortcut(Shortcuts::quit());
    quit->setMenuRole(QAction::QuitRole);

    QMenu* edit = bar->addMenu("Edit");
    // selectedFiles() counts only selected paths found in the listing. Rename needs exactly one of
    // them.
    rename = item(edit, "Rename…", [this] {
        const auto selected = model_.selectedFiles();
        if (model_.canMutate() && selected.size() == 1) window_.requestName(selected.front());
    });
    rename->setShortcut(Shortcuts::rename());
    remove = item(edit, "Delete…", [this] { model_.deleteSelection(); });
    remove->setShortcut(Shortcuts::remove());

    QMenu* view = bar->addMenu("View");
    // triggered passes the new checked state. update() sets it back from the model, and setChecked
    // does not emit triggered, so there is no loop.
    showInspector = item(view, "Show Inspector", [this](bool on) { model_.setShowInspector(on); });
    showInspector->setCheckable(true);
    showInspector->setShortcut(Shortcuts::showInspector());
    showHiddenFiles = item(view, "Show Hidden Files", [this](bool on) { model_.setShowHidden(on); });
    showHiddenFiles->setCheckable(true);
    showHiddenFiles->setShortcut(Shortcuts::showHiddenFiles());
    // Not checkable: each trigger reads the model and writes the opposite value.
    transfers = item(view, "Transfers", [this] { model_.setShowTransfers(!model_.showTransfers()); });
    transfers->setShortcut(Shortcuts::transfers());

    QMenu* go = bar->addMenu("Go");
    back = item(go, "Back", [this] { model_.back(); });
    back->setShortcuts(Shortcuts::backKeys());
    forward = item(go, "Forward", [this] { model_.forward(); });
    forward->setShortcut(Shortcuts::forward());
    enclosingFolder = item(go, "Enclosing Folder", [this] { model_.up(); });
    enclosingFolder->setShortcut(Shortcuts::enclosingFolder());
    go->addSeparator();
    openSelection = item(go, "Open Selection", [this] { model_.openSelection(); });
    openSelection->setShortcut(Shortcuts::openSelection());
    refresh = item(go, "Refresh", [this] { refreshOrConnect(model_); });
    refresh->setShortcuts(Shortcuts::refresh());
    disconnect = item(go, "Disconnect", [this] { model_.disconnect(); });
    disconnect->setShortcut(Shortcuts::disconnect());

    QMenu* helpMenu = bar->addMenu("Help");
    sampleFiles = item(helpMenu, "Show Sample Files", [this] { model_.toggleDemo(); });
    helpMenu->addSeparator();
    help = item(helpMenu, "Connection Help", [this] { model_.setNotice(connectionHelp()); });
    helpMenu->addSeparator();
    aboutPylune = item(helpMenu, "About Pylune", [about = hooks.about] {
        if (about) about();
    });
    aboutPylune->setMenuRole(QAction::AboutRole);

    for (QAction* action : bar->actions())
        window.addAction(action);
    // Every model field that update() reads has its change signal here. A new condition in
    // update() needs its signal added, or the item's state goes stale.
    for (auto signal :
         {&AppModel::deviceChanged, &AppModel::storageIDChanged, &AppModel::storagesChanged,
          &AppModel::isDemoChanged, &AppModel::selectionChanged, &AppModel::filesChanged,
          &AppModel::busyChanged, &AppModel::historyChanged, &AppModel::historyIndexChanged,
          &AppModel::pathChanged, &AppModel::showInspectorChanged, &AppModel::showHiddenChanged})
        connect(&model_, signal, this, &MenuCommands::update);
    // Sets the initial states, since no signal has fired yet.
    update();
}

// save is enabled from the raw selection set. rename, remove and openSelection count only selected
// paths present in the listing.
void MenuCommands::update() {
    const bool busy = model_.busy();
    const bool connected = model_.isConnected();
    const auto selected = model_.selectedFiles();
    newFolder->setEnabled(model_.canMutate());
    send->setEnabled(connected && !model_.isDemo());
    save->setEnabled(!model_.selection().empty() && !model_.isDemo());
    rename->setEnabled(model_.canMutate() && selected.size() == 1);
    remove->setEnabled(model_.canMutate() && !selected.empty());
    showInspector->setChecked(model_.showInspector());
    showHiddenFiles->setChecked(model_.showHidden());
    back->setEnabled(model_.canGoBack() && !busy);
    forward->setEnabled(model_.canGoForward() && !busy);
    // At the root, path "/", there is no enclosing folder, so the item is disabled there.
    enclosingFolder->setEnabled(model_.path() != "/" && !busy);
    openSelection->setEnabled(selected.size() == 1 && !busy);
    refresh->setEnabled(!busy);
    disconnect->setEnabled(connected && !busy);
    // The same item enters and leaves demo mode, so its text follows isDemo.
    sampleFiles->setText(model_.isDemo() ? "Exit Sample Files" : "Show Sample Files");
    sampleFiles->setEnabled(!busy);
}

} // namespace pylune
