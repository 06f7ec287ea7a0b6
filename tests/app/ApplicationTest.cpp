// The application as a whole on the offscreen platform: the menus and the toolbar per model
// state, the window's titles and reactions, its sheet and alerts, sleep and wake, the quit gate,
// the single instance and the appearance. The model runs over the scripted phone (or the demo
// transport).

#include "app/MenuCommands.h"
#include "app/PyluneApp.h"
#include "app/SingleInstance.h"
#include "harness/ModelFixture.h"
#include "harness/Pixels.h"
#include "harness/WidgetApplication.h"
#include "ui/BrowserToolbar.h"
#include "ui/BrowserView.h"
#include "ui/browser/FileBrowser.h"
#include "ui/browser/FileList.h"
#include "ui/browser/PathBar.h"
#include "ui/platform/SleepWatcher.h"
#include "ui/style/Appearance.h"
#include "ui/transfers/TransferPopover.h"
#include "ui/transfers/TransferShelf.h"
#include "ui/widgets/ElidedLabel.h"
#include "ui/widgets/ProminentButton.h"
#include "ui/widgets/ScrollingPage.h"
#include "ui/windows/ConnectionView.h"
#include "ui/windows/NameSheet.h"
#include "ui/windows/PreviewWindow.h"
#include "ui/windows/ScreenFit.h"
#include "ui/windows/SettingsWindow.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cctype>
#include <map>

namespace pylune {
namespace {

using namespace testing;

// The sheet on show; a test without one is broken.
NameSheet& sheetOf(const BrowserView& window) {
    // Throwing here, rather than handing back a null pointer, turns a test that expected a sheet
    // and found none into a reported error instead of a crash on the next call.
    NameSheet* sheet = window.nameSheet();
    if (sheet == nullptr) throw std::logic_error("no naming sheet is open");
    return *sheet;
}

// Flattens the states into one string so that a single EXPECT_EQ shows every control at once when
// any one differs. std::map walks its keys in sorted order, so two maps with the same keys always
// print in the same order: {"back": true, "send": false} gives "back+ send- ".
std::string describe(const std::map<std::string, bool>& states) {
    std::string text;
    for (const auto& [name, on] : states)
        text += name + (on ? "+ " : "- ");
    return text;
}

// Holds at most one PyluneApp at a time in `app`. started() builds it over the fixture's services
// and scripted phone, and TearDown or the tests themselves stop its transport before destroying
// it.
class Application : public ModelFixture {
protected:
    // Order matters here. The app settles first so that its pending work ends, its transport stops
    // next, and the app itself goes before ModelFixture::TearDown. The `if` lets tests that
    // already reset `app` themselves skip this.
    void TearDown() override {
        if (app) {
            settleApp();
            app->model().service().transport().stop();
            app.reset();
        }
        ModelFixture::TearDown();
    }

    // Replaces any app made before, so rows that loop call this again after a fresh `phone`. The
    // app settles before it is returned, so its first connection work has ended when the caller
    // looks at it. The reference is valid only until `app` is reset.
    PyluneApp& started(bool demo = false, bool screenshot = false) {
        app = std::make_unique<PyluneApp>(PyluneApp::Options{demo, screenshot}, services());
        app->start();
        settleApp();
        return *app;
    }

    // Needs `app` to be set; it waits on that app's model through the fixture's settleModel.
    void settleApp() { settleModel(app->model()); }

    // Settling after navigate means the listing of `path` has finished before the caller asserts
    // on it.
    void go(const std::string& path) {
        app->model().navigate(path);
        settleApp();
    }

    // The keys are the short names that StateRow::expected uses. "delete" reads
    // MenuCommands::remove, and the map holds 14 actions.
    std::map<std::string, bool> menuStates() const {
        const MenuCommands& menus = app->menus();
        return {{"newFolder", menus.newFolder->isEnabled()},
                {"send", menus.send->isEnabled()},
                {"save", menus.save->isEnabled()},
                {"rename", menus.rename->isEnabled()},
                {"delete", menus.remove->isEnabled()},
                {"back", menus.back->isEnabled()},
                {"forward", menus.forward->isEnabled()},
                {"enclosing", menus.enclosingFolder->isEnabled()},
                {"open", menus.openSelection->isEnabled()},
                {"refresh", menus.refresh->isEnabled()},
                {"disconnect", menus.disconnect->isEnabled()},
                {"samples", menus.sampleFiles->isEnabled()},
                {"help", menus.help->isEnabled()},
                {"inspector", menus.showInspector->isEnabled()}};
    }

    // The seven toolbar buttons that have an enabled state, keyed with the same names the menu map
    // uses where both have one.
    std::map<std::string, bool> toolbarStates() const {
        const BrowserToolbar& bar = *app->window().toolbar();
        return {
            {"back", bar.backButton()->isEnabled()},           {"forward", bar.forwardButton()->isEnabled()},
            {"send", bar.sendButton()->isEnabled()},           {"save", bar.saveButton()->isEnabled()},
            {"newFolder", bar.newFolderButton()->isEnabled()}, {"refresh", bar.refreshButton()->isEnabled()},
            {"inspector", bar.inspectorButton()->isEnabled()}};
    }

    // What each row arranges (on a phone with /DCIM/Camera and /Music), and the controls'
    // enabled states that `read` finds then.
    struct StateRow {
        // Names the row in the failure message.
        const char* state;
        // Runs after the fresh app has connected, to bring about the state.
        std::function<void()> arrange;
        // Only the keys that `read` returns; describe() compares the whole map, so a missing or
        // extra key fails the row too.
        std::map<std::string, bool> expected;
    };
    // Each row gets a new phone holding /DCIM/Camera and /Music, and a new app started over it, so
    // no row sees what an earlier one left behind.
    void checkEachState(const std::vector<StateRow>& rows,
                        const std::function<std::map<std::string, bool>()>& read) {
        for (const auto& row : rows) {
            phone = std::make_shared<ScriptedPhone::State>();
            ScriptedPhone::add(*phone, "/DCIM/Camera", true);
            ScriptedPhone::add(*phone, "/Music", true);
            started();
            row.arrange();
            // Only pending events are drained, not a full settle, so a row that leaves a request
            // hanging is read while that request still hangs.
            drainEvents();
            EXPECT_EQ(describe(read()), describe(row.expected)) << row.state;
            // The hangs are cleared before the stop and settle, so settling is not held up by a
            // request the row left hanging.
            phone->hangs.clear();
            app->model().service().transport().stop();
            settleApp();
            // The next row's started() then builds its app over the next row's phone.
            app.reset();
        }
    }

    // Runs the program's own event loop, as main() does, with `steps` queued on it: what exec()
    // returned, or nothing when a step failed or the loop had not ended `limit` later.
    std::optional<int> runProgram(const std::function<void()>& steps,
                                  std::chrono::milliseconds limit = 120s) {
        // Set by either forced ending. It tells those apart from the program's own quit, whose
        // exec() status is returned.
        bool cutShort = false;
        // A zero-delay timer first fires once exec() below runs its loop. `app` is the context
        // object, so Qt drops the call if the app is destroyed first. The steps may run nested
        // loops through runUntil.
        QTimer::singleShot(0, app.get(), [&] {
            steps();
            // HasFailure covers the whole test so far, so a failure made before runProgram also
            // cuts the run short with 98.
            if (!HasFailure()) return;
            cutShort = true;
            QCoreApplication::exit(98);
        });
        // Bounds a run whose steps never lead to a quit. After `limit` (120 s unless given), it
        // exits with 99 and the run counts as cut short.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            cutShort = true;
            QCoreApplication::exit(99);
        });
        watchdog.start(limit);
        // Returns the code passed to exit(). The quit paths under test expect 0.
        const int status = QApplication::exec();
        if (cutShort) return std::nullopt;
        return status;
    }

    // The quit question on show, if any.
    QMessageBox* quitQuestion() const {
        // Only a visible box with exactly this text counts, so a closed box that still exists as a
        // child is not taken for a new question.
        for (auto* box : app->window().findChildren<QMessageBox*>())
            if (box->isVisible() && box->text() == "Stop the transfer and quit?") return box;
        return nullptr;
    }

    void answerQuitQuestion(const QString& answer) {
        // An ASSERT in a void helper returns only from the helper, so a missing question leaves
        // the caller running with a recorded failure. The answer must match a button's text
        // exactly, or nothing is clicked.
        ASSERT_TRUE(runUntil([this] { return quitQuestion() != nullptr; })) << "no quit question";
        for (QAbstractButton* button : quitQuestion()->buttons())
            if (button->text() == answer) button->click();
    }

    // Every hanging request goes on.
    void releasePhone() {
        // Hangs go first, so that the requests resumed here, and any that follow them, are not
        // held again.
        phone->hangs.clear();
        // The loop walks a copy of `phone->waiting`, so it stays valid even if succeeding a
        // request changes that list.
        for (const auto& waiting : std::vector(phone->waiting))
            waiting->succeed();
    }

    // Null between rows and after tests that reset it; TearDown checks for that.
    std::unique_ptr<PyluneApp> app;
};

// A fresh app per row, reading the 14 menu actions. Refresh, samples, help and inspector stay on
// even while not connected.
TEST_F(Application, MenuItemsFollowTheModelState) {
    const std::vector<StateRow> rows{
        {"not connected",
         [this] { app->model().clearConnection(); },
         {{"newFolder", false},
          {"send", false},
          {"save", false},
          {"rename", false},
          {"delete", false},
          {"back", false},
          {"forward", false},
          {"enclosing", false},
          {"open", false},
          {"refresh", true},
          {"disconnect", false},
          {"samples", true},
          {"help", true},
          {"inspector", true}}},
        {"connected, one file selected inside a folder",
         [this] {
             // One navigation from the root makes back and enclosing available. A single selected
             // item makes rename and open available, as the next row's two-item selection shows by
             // turning both off.
             go("/DCIM");
             app->model().setSelection({"/DCIM/Camera"});
         },
         {{"newFolder", true},
          {"send", true},
          {"save", true},
          {"rename", true},
          {"delete", true},
          {"back", true},
          {"forward", false},
          {"enclosing", true},
          {"open", true},
          {"refresh", true},
          {"disconnect", true},
          {"samples", true},
          {"help", true},
          {"inspector", true}}},
        {"back at the first folder, two selected",
         [this] {
             // Going back to the root swaps the history: back goes off and forward comes on.
             // Enclosing goes off at the root.
             go("/DCIM");
             app->model().back();
             settleApp();
             app->model().setSelection({"/DCIM", "/Music"});
         },
         {{"newFolder", true},
          {"send", true},
          {"save", true},
          {"rename", false},
          {"delete", true},
          {"back", false},
          {"forward", true},
          {"enclosing", false},
          {"open", false},
          {"refresh", true},
          {"disconnect", true},
          {"samples", true},
          {"help", true},
          {"inspector", true}}},
        {"a listing runs",
         [this] {
             app->model().setSelection({"/Music"});
             // With "Walk" hanging, the navigation to /DCIM stays in progress. Most commands go
             // off, while send and save stay on for the /Music selection made before it.
             phone->hangs.insert("Walk");
             app->model().navigate("/DCIM");
         },
         {{"newFolder", false},
          {"send", true},
          {"save", true},
          {"rename", false},
          {"delete", false},
          {"back", false},
          {"forward", false},
          {"enclosing", false},
          {"open", false},
          {"refresh", false},
          {"disconnect", false},
          {"samples", false},
          {"help", true},
          {"inspector", true}}},
    };
    // Each row's expected map lists the same 14 keys that menuStates returns.
    checkEachState(rows, [this] { return menuStates(); });
}

TEST_F(Application, TheSampleFilesCommandAndTheFileCommandsInDemoMode) {
    // Started in demo mode over the same scripted phone, which answers once demo mode ends.
    auto& demo = started(true);
    demo.model().setSelection({"/Read me.txt"});
    EXPECT_EQ(demo.menus().sampleFiles->text(), "Exit Sample Files");
    // In demo mode, the file commands stay off even with a file selected.
    EXPECT_FALSE(demo.menus().send->isEnabled());
    EXPECT_FALSE(demo.menus().save->isEnabled());
    // Triggering the command leaves demo mode; its text then offers to show the samples again.
    demo.menus().sampleFiles->trigger();
    settleApp();
    EXPECT_FALSE(demo.model().isDemo());
    EXPECT_EQ(demo.menus().sampleFiles->text(), "Show Sample Files");
    EXPECT_TRUE(demo.model().isConnected()) << "the scripted phone answers now";
}

// The keys compared are each action's whole shortcut list, in order. Back and refresh each have
// two.
TEST_F(Application, EveryCommandHasItsKeys) {
    auto& shown = started();
    const MenuCommands& menus = shown.menus();
    const std::vector<std::pair<QAction*, QList<QKeySequence>>> rows{
        {menus.newFolder, {QKeySequence("Ctrl+Shift+N")}},
        {menus.send, {QKeySequence("Ctrl+U")}},
        {menus.save, {QKeySequence("Ctrl+S")}},
        {menus.settings, {QKeySequence("Ctrl+,")}},
        {menus.quit, {QKeySequence("Ctrl+Q")}},
        {menus.rename, {QKeySequence("F2")}},
        {menus.remove, {QKeySequence(QKeySequence::Delete)}},
        {menus.showInspector, {QKeySequence("Ctrl+Alt+I")}},
        {menus.showHiddenFiles, {QKeySequence("Ctrl+H")}},
        {menus.transfers, {QKeySequence("Ctrl+J")}},
        {menus.back, {QKeySequence("Alt+Left"), QKeySequence("Backspace")}},
        {menus.forward, {QKeySequence("Alt+Right")}},
        {menus.enclosingFolder, {QKeySequence("Alt+Up")}},
        {menus.openSelection, {QKeySequence("Alt+Down")}},
        {menus.refresh, {QKeySequence("Ctrl+R"), QKeySequence("F5")}},
        {menus.disconnect, {QKeySequence("Ctrl+E")}},
    };
    // QList equality also checks order, so each action's first key must be the one listed first
    // here.
    for (const auto& [action, keys] : rows)
        EXPECT_EQ(action->shortcuts(), keys) << action->text().toStdString();
    // Top-level menus in menu-bar order.
    QStringList menuTitles;
    for (QAction* menu : shown.window().menuBar()->actions())
        menuTitles << menu->text();
    EXPECT_EQ(menuTitles, (QStringList{"File", "Edit", "View", "Go", "Help"}));
    // A tooltip shows the label and only the first shortcut: back has Alt+Left and Backspace, and
    // its tooltip names Alt+Left alone.
    EXPECT_EQ(shown.window().toolbar()->backButton()->toolTip(), "Back (Alt+Left)");
    EXPECT_EQ(shown.window().toolbar()->refreshButton()->toolTip(), "Refresh (Ctrl+R)");
    EXPECT_EQ(shown.window().toolbar()->inspectorButton()->toolTip(), "Show inspector (Ctrl+Alt+I)");
    EXPECT_EQ(shown.window().toolbar()->newFolderButton()->toolTip(), "New folder (Ctrl+Shift+N)");
    // The first top-level menu is File. The empty strings are its separators, three of them among
    // the five items.
    QStringList fileItems;
    for (QAction* item : shown.window().menuBar()->actions().front()->menu()->actions())
        fileItems << item->text();
    EXPECT_EQ(fileItems, (QStringList{"New Folder…", "", "Send Files to Phone…",
                                      "Save Selection to Computer…", "", "Settings…", "", "Quit"}));
}

TEST_F(Application, KeysReachTheModel) {
    auto& shown = started();
    BrowserView& window = shown.window();
    go("/DCIM");
    // Alt+Left from /DCIM goes back to the root.
    QTest::keyClick(&window, Qt::Key_Left, Qt::AltModifier);
    settleApp();
    EXPECT_EQ(shown.model().path(), "/");
    QTest::keyClick(&window, Qt::Key_J, Qt::ControlModifier);
    EXPECT_TRUE(shown.model().showTransfers());
    // The transfers popup holds the keyboard once open (see the next tests), so it is closed here
    // for Ctrl+H to reach the window.
    shown.model().setShowTransfers(false);
    QTest::keyClick(&window, Qt::Key_H, Qt::ControlModifier);
    EXPECT_TRUE(shown.model().showHidden());
    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(window.toolbar()->searchField()->hasFocus());
    // The model's search follows each typed key, not only a finished edit.
    QTest::keyClicks(window.toolbar()->searchField(), "mus");
    EXPECT_EQ(shown.model().search(), "mus");
    // Escape in the field empties the search.
    QTest::keyClick(window.toolbar()->searchField(), Qt::Key_Escape);
    EXPECT_EQ(shown.model().search(), "");
}

TEST_F(Application, BackspaceGoesBackAndCtrlShiftNAsksForANewFolder) {
    auto& shown = started();
    BrowserView& window = shown.window();
    // Focus checks such as hasFocus hold only in an active window, so this waits for activation
    // first.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    go("/DCIM");
    // In the search field Backspace edits the text; elsewhere it goes back.
    QLineEdit& search = *window.toolbar()->searchField();
    // With the search field focused, Backspace edits the text from "ab" to "a" and leaves the
    // folder at /DCIM.
    search.setFocus();
    QTest::keyClicks(&search, "ab");
    QTest::keyClick(&search, Qt::Key_Backspace);
    EXPECT_EQ(shown.model().search(), "a");
    EXPECT_EQ(shown.model().path(), "/DCIM");
    FileList& list = *window.fileBrowser()->fileList();
    // From the file list, the same key goes back to the root.
    list.setFocus();
    ASSERT_TRUE(list.hasFocus());
    QTest::keyClick(&list, Qt::Key_Backspace);
    settleApp();
    EXPECT_EQ(shown.model().path(), "/");
    // The new-folder request opens the sheet; `file` being false marks it as a request for a
    // folder name.
    QTest::keyClick(&list, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_NE(window.nameSheet(), nullptr);
    EXPECT_EQ(window.nameSheet()->windowTitle(), "New Folder");
    EXPECT_FALSE(window.nameDialog()->file);
    // The sheet is gone after the drain, so the menu item below opens a new one.
    sheetOf(window).dismiss();
    drainEvents();
    // So does the File menu's item.
    shown.menus().newFolder->trigger();
    ASSERT_NE(window.nameSheet(), nullptr);
    EXPECT_EQ(window.nameSheet()->windowTitle(), "New Folder");
}

TEST_F(Application, CtrlJClosesTheTransfersPopupThatHoldsTheKeyboard) {
    auto& shown = started();
    BrowserView& window = shown.window();
    // Opened through the window's key, the popover becomes the application's active popup.
    QTest::keyClick(&window, Qt::Key_J, Qt::ControlModifier);
    drainEvents();
    ASSERT_TRUE(shown.model().showTransfers());
    // The popup takes the keyboard: the next key goes to it, not to the window.
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(popup, window.transferPopover());
    // The same key sent to the popup itself closes it, both in the model and on screen.
    QTest::keyClick(popup, Qt::Key_J, Qt::ControlModifier);
    drainEvents();
    EXPECT_FALSE(shown.model().showTransfers());
    EXPECT_FALSE(window.transferPopover()->isVisible());
    // The window takes the key again once the popup is gone.
    QTest::keyClick(&window, Qt::Key_J, Qt::ControlModifier);
    drainEvents();
    EXPECT_TRUE(shown.model().showTransfers()) << "and the next opens it again";
    EXPECT_TRUE(window.transferPopover()->isVisible());
}

// Where no compositor may run (every platform but Wayland), the popup's round corners are its
// window's shape, not transparent pixels that an X server alone shows black.
TEST_F(Application, TheTransfersPopupIsShapedWhereNoCompositorMayRun) {
    auto& shown = started();
    shown.model().setShowTransfers(true);
    drainEvents();
    TransferPopover& popup = *shown.window().transferPopover();
    ASSERT_TRUE(popup.isVisible());
    // No translucent background: the corners are cut by the mask, not left as transparent pixels.
    EXPECT_FALSE(popup.testAttribute(Qt::WA_TranslucentBackground));
    const QRegion shape = popup.mask();
    // All four corner pixels lie outside the shape.
    for (const QPoint corner : {QPoint(0, 0), QPoint(popup.width() - 1, 0), QPoint(0, popup.height() - 1),
                                QPoint(popup.width() - 1, popup.height() - 1)})
        EXPECT_FALSE(shape.contains(corner)) << corner.x() << "," << corner.y();
    // Points one pixel in from the top and left edges, halfway along, lie inside the shape. So
    // only the corners are cut, not whole edges.
    for (const QPoint inside :
         {popup.rect().center(), QPoint(popup.width() / 2, 1), QPoint(1, popup.height() / 2)})
        EXPECT_TRUE(shape.contains(inside)) << inside.x() << "," << inside.y();
}

TEST_F(Application, TheMouseBackButtonGoesBack) {
    auto& shown = started();
    go("/DCIM");
    QWidget* inside = shown.window().detailArea();
    // A press of the mouse's back button at (10, 10) in the detail area, with the matching screen
    // position. It is sent straight to the widget, not through the window system.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), inside->mapToGlobal(QPointF(10, 10)),
                      Qt::BackButton, Qt::BackButton, Qt::NoModifier);
    QApplication::sendEvent(inside, &press);
    settleApp();
    EXPECT_EQ(shown.model().path(), "/");
}

// The empty strings in visibleItems are separators; the connected toolbar shows 13 entries.
TEST_F(Application, TheToolbarShowsItsItemsAndTheirStates) {
    auto& shown = started();
    const BrowserToolbar& bar = *shown.window().toolbar();
    EXPECT_EQ(bar.visibleItems(), (QStringList{"Back", "Forward", "View", "", "Send", "Save", "New Folder",
                                               "", "Refresh", "Transfers", "", "Inspector", "Search"}));
    const std::vector<StateRow> rows{
        {"connected, idle, nothing selected",
         [] {},
         {{"back", false},
          {"forward", false},
          {"send", true},
          {"save", false},
          {"newFolder", true},
          {"refresh", true},
          {"inspector", true}}},
        {"read-only storage, something selected",
         [this] {
             // The row names this value read-only. refresh() makes the model fetch the storage
             // info again, and send and new folder go off while save stays on for the selection.
             phone->storages[0].Info.AccessCapability = 1;
             run(app->model().refresh());
             app->model().setSelection({"/Music"});
         },
         {{"back", false},
          {"forward", false},
          {"send", false},
          {"save", true},
          {"newFolder", false},
          {"refresh", true},
          {"inspector", true}}},
        {"a transfer runs",
         [this] {
             go("/DCIM");
             app->model().setSelection({"/DCIM/Camera"});
             // The upload's request hangs, and runUntil waits until the phone holds it, so the job
             // is in flight when the states are read. Send and save stay on, while new folder and
             // refresh go off.
             phone->hangs.insert("UploadFiles");
             makeFile(local / "a.txt", "a");
             app->model().enqueueUpload({local / "a.txt"});
             ASSERT_TRUE(runUntil([&] { return phone->isWaiting(); }));
         },
         {{"back", false},
          {"forward", false},
          {"send", true},
          {"save", true},
          {"newFolder", false},
          {"refresh", false},
          {"inspector", true}}},
        {"a listing runs",
         [this] {
             // Unlike the menus in the same state, the toolbar's send and save go off too while a
             // listing runs.
             app->model().setSelection({"/Music"});
             phone->hangs.insert("Walk");
             app->model().navigate("/DCIM");
         },
         {{"back", false},
          {"forward", false},
          {"send", false},
          {"save", false},
          {"newFolder", false},
          {"refresh", false},
          {"inspector", true}}},
    };
    checkEachState(rows, [this] { return toolbarStates(); });
    // Not connected, the toolbar drops its file items down to seven entries and disables the
    // inspector button, while the menu's inspector item stayed on in that state.
    started();
    app->model().clearConnection();
    EXPECT_EQ(app->window().toolbar()->visibleItems(),
              (QStringList{"Back", "Forward", "Refresh", "Transfers", "", "Inspector", "Search"}));
    EXPECT_FALSE(app->window().toolbar()->inspectorButton()->isEnabled());
}

TEST_F(Application, DemoModeDisablesTheChangingItems) {
    auto& demo = started(true);
    demo.model().setSelection({"/Read me.txt"});
    const auto states = toolbarStates();
    EXPECT_FALSE(states.at("send"));
    EXPECT_FALSE(states.at("save"));
    EXPECT_FALSE(states.at("newFolder"));
    // Demo mode disables items but hides none: the full 13 entries remain.
    EXPECT_EQ(demo.window().toolbar()->visibleItems().size(), 13);
}

TEST_F(Application, TheWindowIsTitledByWhereItIs) {
    struct Row {
        const char* state;
        bool demo;
        bool screenshot;
        std::function<void()> arrange;
        QString title;
        QString subtitle;
    };
    // Each row gets a new phone holding only /DCIM/Camera and a new app, started in demo or
    // screenshot mode as the row says.
    const std::vector<Row> rows{
        {"not connected", false, false, [this] { app->model().clearConnection(); }, "Pylune", ""},
        {"root", false, false, [] {}, "Internal shared storage", "Phone 1"},
        {"inside a folder", false, false, [this] { go("/DCIM/Camera"); }, "Camera", "Phone 1"},
        {"a storage without a name", false, false,
         [this] {
             // An empty storage description falls back to "Internal storage".
             phone->storages[0].Info.StorageDescription = "";
             run(app->model().refresh());
         },
         "Internal storage", "Phone 1"},
        {"a storage not listed", false, false,
         [this] {
             // A storage id the phone does not list falls back to "Files".
             app->model().navigate("/", 0x30003);
             settleApp();
         },
         "Files", "Phone 1"},
        {"demo", true, false, [] {}, "Internal storage", "Demo · Read-only"},
        {"demo, before connecting", true, false, [this] { app->model().clearConnection(); }, "Pylune",
         "Demo · Read-only"},
        {"demo for screenshots", true, true, [] {}, "Internal storage", "Pixel 9 Pro"},
    };
    for (const auto& row : rows) {
        phone = std::make_shared<ScriptedPhone::State>();
        ScriptedPhone::add(*phone, "/DCIM/Camera", true);
        started(row.demo, row.screenshot);
        row.arrange();
        const BrowserView& window = app->window();
        const QString& title = row.title;
        const QString& subtitle = row.subtitle;
        // The same title shows in the window's own text and in the toolbar's label.
        EXPECT_EQ(window.titleText(), title) << row.state;
        EXPECT_EQ(window.subtitleText(), subtitle) << row.state;
        EXPECT_EQ(window.toolbar()->titleLabel()->text(), title) << row.state;
        // The window title joins title and subtitle with an em dash, or is the title alone when
        // the subtitle is empty: "Camera — Phone 1", but "Pylune" when not connected.
        EXPECT_EQ(window.windowTitle(), subtitle.isEmpty() ? title : title + " — " + subtitle) << row.state;
        app.reset();
    }
}

TEST_F(Application, AHiddenSelectionLeavesForGoodWhenTheSearchChanges) {
    // Three root files of size 1. Two of them contain "alp", and only alpha.txt of those is
    // selected.
    phone->tree.clear();
    for (const char* name : {"/alpha.txt", "/beta.txt", "/alphabet.txt"})
        ScriptedPhone::add(*phone, name, false, 1);
    auto& shown = started();
    shown.model().setSelection({"/alpha.txt", "/beta.txt"});
    // The search hides beta.txt and drops it from the selection. alphabet.txt matches but was
    // never selected, so it is not added.
    shown.model().setSearch("alp");
    EXPECT_EQ(shown.model().selection(), std::set<std::string>{"/alpha.txt"});
    // Clearing the search brings beta.txt back into the list but not into the selection.
    shown.model().setSearch("");
    EXPECT_EQ(shown.model().selection(), std::set<std::string>{"/alpha.txt"});
}

TEST_F(Application, TheHiddenFilesSwitchIsRemembered) {
    auto& shown = started();
    shown.model().setShowHidden(true);
    EXPECT_EQ(QSettings().value("showHidden"), QVariant(true));
    shown.model().setShowHidden(false);
    // Turning the switch off stores false; it does not remove the key.
    EXPECT_TRUE(QSettings().contains("showHidden"));
    EXPECT_EQ(QSettings().value("showHidden"), QVariant(false));
}

TEST_F(Application, NoticesAreAlertsOfPlainText) {
    auto& shown = started();
    // Markup and an ampersand in both title and message check that neither is read as rich text.
    shown.model().setNotice(AppNotice{UUID::random(), "<b>x</b>&y", "line one\n<i>two</i>"});
    drainEvents();
    QMessageBox* alert = shown.window().noticeAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "<b>x</b>&y");
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    // The informative text is found by the object name Qt gives that label. Its tags appear
    // escaped, so they show as the literal characters.
    auto* informative = alert->findChild<QLabel*>("qt_msgbox_informativelabel");
    ASSERT_NE(informative, nullptr);
    EXPECT_TRUE(informative->text().contains("&lt;i&gt;two&lt;/i&gt;")) << informative->text().toStdString();
    const auto buttons = alert->buttons();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons.front()->text(), "OK");

    // The same texts again make a new alert; dismissing the alert clears the notice.
    shown.model().setNotice(AppNotice{UUID::random(), "<b>x</b>&y", "line one\n<i>two</i>"});
    drainEvents();
    QMessageBox* second = shown.window().noticeAlert();
    ASSERT_NE(second, nullptr);
    // Clicking OK also clears the model's notice, not only the box.
    second->button(QMessageBox::Ok)->click();
    drainEvents();
    EXPECT_FALSE(shown.model().notice());
    EXPECT_EQ(shown.window().noticeAlert(), nullptr);
}

TEST_F(Application, ConnectionHelpIsANewNoticeEveryTime) {
    auto& shown = started();
    shown.menus().help->trigger();
    ASSERT_TRUE(shown.model().notice());
    // Each trigger makes a notice with a new id, so a help notice already on show is replaced by a
    // fresh one.
    const UUID first = shown.model().notice()->id;
    EXPECT_EQ(shown.model().notice()->title, "Connect your Android device");
    // Pins the message's exact length, so any change to the help text shows up here.
    EXPECT_EQ(shown.model().notice()->message.size(), 232u);
    shown.menus().help->trigger();
    EXPECT_NE(shown.model().notice()->id, first);
}

TEST_F(Application, ConnectionHelpIsInformationAndFailuresAreWarnings) {
    auto& shown = started();
    shown.menus().help->trigger();
    drainEvents();
    ASSERT_NE(shown.window().noticeAlert(), nullptr);
    EXPECT_EQ(shown.window().noticeAlert()->icon(), QMessageBox::Information);
    // The listing of /Music fails with the phone's own text, and that failure's alert takes the
    // place of the help alert, as a warning.
    phone->failures.emplace("Walk", MTPError("ErrorGeneral", "The phone said no."));
    shown.model().navigate("/Music");
    settleApp();
    ASSERT_NE(shown.window().noticeAlert(), nullptr);
    EXPECT_EQ(shown.window().noticeAlert()->text().toStdString(), "The phone said no.")
        << "the failure's own alert";
    EXPECT_EQ(shown.window().noticeAlert()->icon(), QMessageBox::Warning);
}

TEST_F(Application, AtTheSmallestWindowWithTheInspectorEveryColumnShowsWhole) {
    auto& shown = started();
    BrowserView& window = shown.window();
    // The window's smallest size, 840 × 540 as asserted below, with the inspector taking width
    // from the file list.
    window.resize(BrowserView::minimumSize);
    shown.model().setShowInspector(true);
    drainEvents();
    ASSERT_EQ(window.size(), QSize(840, 540));
    const FileList& list = *window.fileBrowser()->fileList();
    const QHeaderView& header = *list.horizontalHeader();
    // Every column but the name keeps its minimum width and ends within the viewport.
    for (int column = 1; column < header.count(); ++column) {
        EXPECT_EQ(header.sectionSize(column), FileList::minimumWidths[static_cast<std::size_t>(column)])
            << column;
        EXPECT_LE(header.sectionViewportPosition(column) + header.sectionSize(column),
                  list.viewport()->width())
            << "column " << column << " cut off";
    }
    // Only the name column shrinks below its minimum, and never under narrowestName.
    EXPECT_LT(header.sectionSize(0), FileList::minimumWidths[0]) << "the name gave way first";
    EXPECT_GE(header.sectionSize(0), FileList::narrowestName);
    // With room again, the name has its own minimum back, and more.
    shown.model().setShowInspector(false);
    drainEvents();
    // Without the inspector, the name gets its minimum back and the columns fill the viewport
    // exactly.
    EXPECT_GE(header.sectionSize(0), FileList::minimumWidths[0]);
    EXPECT_EQ(header.length(), list.viewport()->width());
}

// However long the folder's name, the title gives way: every toolbar item stays on the toolbar,
// the search field the keys go to among them.
TEST_F(Application, ALongFolderNameGivesWayToTheToolbarItems) {
    // A 120-character folder name for the title and a 200-character model name for the subtitle.
    // Two files in the folder, so the search below can narrow the list to one.
    const std::string name(120, 'w');
    ScriptedPhone::add(*phone, "/" + name + "/notes.txt", false);
    ScriptedPhone::add(*phone, "/" + name + "/other.bin", false);
    phone->device = DeviceInfo(DeviceInfo::Details("Acme", std::string(200, 'p'), "SN1"));
    // Checked at the smallest and at the default window size, with a new app for each.
    for (const QSize size : {BrowserView::minimumSize, BrowserView::defaultSize}) {
        SCOPED_TRACE(size.width());
        auto& shown = started();
        BrowserView& window = shown.window();
        window.resize(size);
        go("/" + name);
        drainEvents();
        ASSERT_EQ(window.size(), size);
        const BrowserToolbar& bar = *window.toolbar();
        EXPECT_EQ(bar.visibleItems(),
                  (QStringList{"Back", "Forward", "View", "", "Send", "Save", "New Folder", "", "Refresh",
                               "Transfers", "", "Inspector", "Search"}));
        QLineEdit& search = *bar.searchField();
        EXPECT_TRUE(search.isVisible());
        EXPECT_TRUE(bar.rect().contains(QRect(search.mapTo(&bar, QPoint(0, 0)), search.size())));
        EXPECT_EQ(bar.titleLabel()->text(), QString::fromStdString(name));
        // Both labels keep their full text but show it cut, ending in an ellipsis.
        EXPECT_TRUE(bar.titleLabel()->shownText().endsWith(QStringLiteral("…")));
        EXPECT_TRUE(bar.subtitleLabel()->shownText().endsWith(QStringLiteral("…")));
        // The title's right edge is left of the list button's left edge.
        EXPECT_LE(bar.titleLabel()->mapTo(&bar, QPoint(bar.titleLabel()->width(), 0)).x(),
                  bar.listButton()->mapTo(&bar, QPoint(0, 0)).x())
            << "the title ends before the items";
        QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
        ASSERT_TRUE(search.hasFocus());
        QTest::keyClicks(&search, "notes");
        drainEvents();
        // Of the two files, only notes.txt is left once the search is typed.
        EXPECT_EQ(window.fileBrowser()->sorted().size(), 1u);
        // Stopped and reset before the next size starts its own app.
        shown.model().service().transport().stop();
        settleApp();
        app.reset();
    }
}

// What a window made as small as the smallest screens make it (ScreenFit) still shows whole.
TEST_F(Application, OnASmallScreenTheContentGivesWayInsideTheWindow) {
    // 1280 × 720 at 1.5 is 853 × 480 points, framed by openbox.
    const QSize room = ScreenFit::fitted(BrowserView::defaultSize, BrowserView::minimumSize, {1, 13, 1, 3},
                                         {0, 0, 853, 480}, 1.5)
                           .minimum;
    // The fitted minimum is shorter than BrowserView::minimumSize, so the window really is below
    // its usual minimum height here.
    ASSERT_LT(room.height(), BrowserView::minimumSize.height());
    // A widget counts as whole when it is visible and its rectangle lies entirely inside its
    // top-level window.
    const auto whole = [](const QWidget& widget) {
        const QWidget& window = *widget.window();
        return widget.isVisible() &&
               window.rect().contains(QRect(widget.mapTo(&window, QPoint(0, 0)), widget.size()));
    };
    const struct {
        const char* state;
        std::function<void(PyluneApp&)> arrange;
    } rows[] = {
        {"a folder as a list", [](PyluneApp&) {}},
        {"as a grid", [](PyluneApp& shown) { shown.model().setIconView(true); }},
        {"with the inspector", [](PyluneApp& shown) { shown.model().setShowInspector(true); }},
        {"with a transfer's shelf",
         [this](PyluneApp& shown) {
             // The upload hangs, so the job stays active and its shelf stays on show while the
             // layout is checked.
             makeFile(local / "a.txt", "a");
             phone->hangs.insert("UploadFiles");
             shown.model().enqueueUpload({local / "a.txt"});
             ASSERT_TRUE(runUntil([&] { return phone->isWaiting(); }));
         }},
        {"the connection screen with the issue that ended the connection",
         [this](PyluneApp& shown) {
             // A locked-device failure on the listing ends the connection, and the window shows
             // the connection screen with that issue.
             phone->failures.emplace("Walk", MTPError("ErrorDeviceLocked", "Locked."));
             shown.model().navigate("/Music");
             settleApp();
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.state);
        auto& shown = started();
        BrowserView& window = shown.window();
        // What ScreenFit gives the window on that screen; the screen here is larger, and the
        // window's own fit would give it back its minimum.
        delete window.findChild<ScreenFit*>();
        // The minimum is lowered before the resize, or the resize would be held at the old
        // minimum.
        window.setMinimumSize(room);
        window.resize(room);
        row.arrange(shown);
        drainEvents();
        ASSERT_EQ(window.size(), room);
        // The content's own minimum height fits in the room it is given.
        EXPECT_LE(window.minimumSizeHint().height(), room.height()) << "the content asks for more";
        EXPECT_TRUE(whole(*window.toolbar()->searchField()));
        // Connected rows check the path bar and a file area of some height; otherwise the
        // connection screen is checked.
        if (shown.model().isConnected()) {
            EXPECT_TRUE(whole(*window.pathBar()));
            EXPECT_GT(window.fileBrowser()->height(), 0);
        } else {
            // The connection screen scrolls to its button.
            auto* page = window.findChild<ScrollingPage*>();
            ASSERT_NE(page, nullptr);
            // The page is too short for its content, so its scroll bar shows, and scrolling brings
            // the connect button fully into both the window and the page's viewport.
            EXPECT_TRUE(page->verticalScrollBar()->isVisible());
            page->ensureWidgetVisible(window.connectionView()->connectButton());
            drainEvents();
            EXPECT_TRUE(whole(*window.connectionView()->connectButton()));
            EXPECT_TRUE(page->viewport()->rect().contains(
                QRect(window.connectionView()->connectButton()->mapTo(page->viewport(), QPoint(0, 0)),
                      window.connectionView()->connectButton()->size())));
        }
        // The shelf is checked only in the row that left a job active.
        if (shown.model().activeJob()) EXPECT_TRUE(whole(*window.shelf()));
        // Hanging requests are let go before the stop, as in checkEachState.
        releasePhone();
        shown.model().service().transport().stop();
        settleApp();
        app.reset();
    }
}

TEST_F(Application, TheNamingSheetActsOnlyOnThePhoneItWasOpenedFor) {
    // A second storage, which the model is later moved to while a sheet is open.
    phone->storages.push_back(DeviceStorage(0x20001, "SD card", 10'000, 5'000));
    auto& shown = started();
    BrowserView& window = shown.window();
    window.toolbar()->newFolderButton()->click();
    ASSERT_TRUE(window.nameDialog());
    const UUID first = window.nameDialog()->id;
    // The sheet proposes "untitled folder".
    EXPECT_EQ(sheetOf(window).field()->text(), "untitled folder");
    // Cancel closes the sheet and clears the dialog state.
    sheetOf(window).cancelButton()->click();
    drainEvents();
    EXPECT_FALSE(window.nameDialog());
    window.toolbar()->newFolderButton()->click();
    // Each click opens a sheet with a new id.
    EXPECT_NE(window.nameDialog()->id, first) << "each request is a new sheet";
    sheetOf(window).field()->setText("Holiday");
    sheetOf(window).save();
    settleApp();
    // Saving makes the folder at the root of the storage on show.
    EXPECT_TRUE(phone->tree.contains("/Holiday"));

    // Another storage comes on show while the sheet is open: the sheet closes, nothing is made.
    window.requestName(std::nullopt);
    QSignalSpy closed(&sheetOf(window), &QDialog::finished);
    // Showing another storage closes the open sheet exactly once and makes nothing: MakeDirectory
    // stays at the one call from "Holiday".
    shown.model().navigate("/", 0x20001u);
    settleApp();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(window.nameDialog());
    EXPECT_EQ(phone->count("MakeDirectory"), 1);
}

TEST_F(Application, SleepEndsTheConnectionOrStopsTheTransferAndWakeConnectsAgain) {
    auto& shown = started();
    BrowserView& window = shown.window();
    const int stops = phone->stops;
    bool finished = false;
    // Idle, the completion runs before willSleep returns. The connection ends with no issue and no
    // notice, and the engine host is stopped.
    window.willSleep([&] { finished = true; });
    EXPECT_TRUE(finished);
    EXPECT_FALSE(shown.model().isConnected());
    EXPECT_FALSE(shown.model().connectionIssue());
    EXPECT_FALSE(shown.model().notice());
    EXPECT_GT(phone->stops, stops);
    // The watcher's end-of-sleep signal reconnects.
    window.sleepWatcher()->prepareForSleep(false);
    settleApp();
    EXPECT_TRUE(shown.model().isConnected());

    makeFile(local / "a.txt", "a");
    phone->hangs.insert("UploadFiles");
    shown.model().enqueueUpload({local / "a.txt"});
    // With an upload in flight, willSleep ends the connection at once but calls back only once the
    // job has been stopped.
    ASSERT_TRUE(runUntil([&] { return phone->isWaiting(); }));
    finished = false;
    window.willSleep([&] { finished = true; });
    EXPECT_FALSE(shown.model().isConnected());
    ASSERT_TRUE(runUntil([&] { return finished; }));
    EXPECT_EQ(shown.model().jobs().front().state, TransferJob::State::cancelled);
    // The stop is recorded as the connection's issue with the code "Cancelled".
    EXPECT_EQ(shown.model().connectionIssue()->code(), "Cancelled");
    phone->hangs.clear();
    // Waking reconnects but leaves the cancelled job as it is.
    window.didWake();
    settleApp();
    EXPECT_TRUE(shown.model().isConnected());
    EXPECT_EQ(shown.model().jobs().front().state, TransferJob::State::cancelled)
        << "a stopped job is not resumed";
}

TEST_F(Application, AnIdleQuitEndsTheProgramThenItsEngineHost) {
    struct Row {
        const char* request;
        std::function<void(PyluneApp&)> ask;
    };
    const std::vector<Row> rows{
        {"File ▸ Quit", [](PyluneApp& shown) { shown.menus().quit->trigger(); }},
        {"Ctrl+Q",
         [](PyluneApp& shown) { QTest::keyClick(&shown.window(), Qt::Key_Q, Qt::ControlModifier); }},
        {"the window's close button",
         [](PyluneApp& shown) {
             // What the window system sends when its close button is pressed.
             QCloseEvent close;
             // Sent to the QWindow, as the window system's close is, rather than to the widget.
             QApplication::sendEvent(shown.window().windowHandle(), &close);
         }},
        {"File ▸ Quit with the settings window and a notice on show",
         [](PyluneApp& shown) {
             // The settings window and a notice on show must not keep the program running or raise
             // a question.
             shown.settings().show();
             shown.model().setNotice(MenuCommands::connectionHelp());
             drainEvents();
             shown.menus().quit->trigger();
         }},
    };
    for (const auto& row : rows) {
        auto& shown = started();
        const int stops = phone->stops;
        // Each request is made inside the program's own loop. Straight after it, the engine host
        // must not have been stopped.
        const auto status = runProgram([&] {
            row.ask(shown);
            EXPECT_EQ(phone->stops, stops)
                << row.request << ": the engine host goes only once the end is certain";
        });
        // exec() returned 0 with the windows hidden, no question on show, and the engine host
        // stopped exactly once, after the loop.
        EXPECT_EQ(status, 0) << row.request;
        EXPECT_FALSE(shown.window().isVisible()) << row.request;
        EXPECT_FALSE(shown.settings().isVisible()) << row.request;
        EXPECT_EQ(quitQuestion(), nullptr) << row.request;
        EXPECT_EQ(phone->stops, stops + 1) << row.request;
        app.reset();
    }
}

// The quit is asked for as the watched job comes to a state; `hold` makes the request that
// follows hang, so that the state lasts while the question is on show.
struct JobStateRow {
    // Row name, used in failure messages and in the test name.
    const char* state;
    // Upload when true, download otherwise.
    bool upload;
    // The job state that makes the hook ask to quit; not used for rows behind another job.
    TransferJob::State trigger;
    // Name of the request the phone holds once the quit is asked for; none lets the job run on.
    std::optional<std::string> hold;
    // The watched job waits behind another, which has just completed: the queue refreshes the
    // folder, with no job active.
    bool behindAnother = false;
};

// Lets gtest print a row by its name instead of its bytes.
void PrintTo(const JobStateRow& row, std::ostream* out) {
    *out << row.state;
}

// A function-local static, built once, so ValuesIn and the name generator read the same rows.
const std::vector<JobStateRow>& jobStates() {
    using State = TransferJob::State;
    static const std::vector<JobStateRow> rows{
        {"waiting behind a completed job", true, State::queued, "Walk", true},
        {"preparing an upload", true, State::preparing, "FetchDeviceInfo"},
        {"preparing a download", false, State::preparing, "Walk"},
        {"transferring", true, State::transferring, "UploadFiles"},
        {"verifying an upload", true, State::verifying, "Walk"},
        {"publishing a download", false, State::verifying, std::nullopt},
    };
    return rows;
}

// Runs every Application test here once per job state in jobStates().
class QuitGate : public Application, public ::testing::WithParamInterface<JobStateRow> {
protected:
    // Starts the row's jobs and asks to quit as the row's job comes to the row's state (the
    // first job, when the watched one waits behind it); the id of the watched job.
    UUID startAndAskToQuit(PyluneApp& shown) {
        const JobStateRow& row = GetParam();
        AppModel& state = shown.model();
        makeFile(local / "a.txt", "a");
        makeFile(local / "b.txt", "b");
        // Uploads send local `name`. Downloads save the model's first listed file to local/Saved
        // whatever `name` is, so the second call downloads the same file again.
        const auto enqueue = [&](const char* name) {
            if (GetParam().upload) return state.enqueueUpload({local / name});
            return state.enqueueDownload({state.files().front()}, local / "Saved");
        };
        std::filesystem::create_directories(local / "Saved");
        // Hooked before the jobs are queued: a job's first step runs as it is queued.
        auto asked = std::make_shared<bool>(false);
        // `row` is copied into the lambda, since the lambda can run after this function has
        // returned.
        const auto askAtTheRowsState = [this, &shown, row, asked] {
            const AppModel& running = shown.model();
            const auto& jobs = running.jobs();
            if (*asked || jobs.empty()) return;
            // Behind another: the first has ended and is no longer active; the second waits.
            const bool reached = row.behindAnother ? jobs.size() == 2 && !running.activeJobID() &&
                                                         jobs.back().state == TransferJob::State::completed
                                                   : jobs.front().state == row.trigger;
            if (!reached) return;
            *asked = true;
            // The quit is asked inside the signal handler, before the job moves on. The hold is
            // added right after, so the next request hangs and the state lasts while the question
            // shows.
            shown.menus().quit->trigger();
            // Before the run makes its next request.
            if (row.hold) phone->hangs.insert(*row.hold);
        };
        // With `app` as the context, both connections end when the app is destroyed.
        QObject::connect(&state, &AppModel::jobsChanged, app.get(), askAtTheRowsState);
        QObject::connect(&state, &AppModel::activeJobIDChanged, app.get(), askAtTheRowsState);
        EXPECT_TRUE(enqueue("a.txt"));
        if (row.behindAnother) EXPECT_TRUE(enqueue("b.txt"));
        // The front job: the only one, or the one queued last when behind another.
        return state.jobs().front().id;
    }

    // The id must be among the model's jobs; the iterator is dereferenced as found.
    const TransferJob& job(const UUID& id) const {
        const auto& jobs = app->model().jobs();
        return *std::find_if(jobs.begin(), jobs.end(),
                             [&](const TransferJob& entry) { return entry.id == id; });
    }

    // Connected, in the folder the row's jobs send to and save from.
    PyluneApp& startedInAFolder() {
        // A three-byte image under /DCIM/Camera, so the folder on show, /DCIM, has content for the
        // jobs.
        ScriptedPhone::add(*phone, "/DCIM/Camera/img1.jpg", false, 3);
        auto& shown = started();
        shown.model().navigate("/DCIM");
        settleApp();
        return shown;
    }

    // Runs the program: the row's jobs, the quit asked for as the row's state comes (it must
    // stop nothing), `answer` given, then `after`; what exec() returned.
    std::optional<int> quitAnswering(const QString& answer, const std::function<void()>& after = {}) {
        auto& shown = startedInAFolder();
        // Taken after the start, so only stops made by the quit count.
        stopsBefore = phone->stops;
        return runProgram([&] {
            watched = startAndAskToQuit(shown);
            // The question appears with the window still visible and the engine host untouched,
            // before `answer` is clicked.
            ASSERT_TRUE(runUntil([this] { return quitQuestion() != nullptr; })) << "the quit is asked for";
            EXPECT_EQ(phone->stops, stopsBefore) << "asking leaves the engine host alone";
            EXPECT_TRUE(shown.window().isVisible());
            answerQuitQuestion(answer);
            if (after) after();
        });
    }

    int stopsBefore = 0;
    UUID watched;
};

TEST_P(QuitGate, KeepTransferringChangesNothingAndALaterQuitEnds) {
    // The answer leaves everything running. Once released, the job completes with no stop, and the
    // later quit finds nothing running, asks nothing, and ends with one stop.
    const auto status = quitAnswering("Keep Transferring", [this] {
        drainEvents();
        EXPECT_TRUE(app->window().isVisible());
        releasePhone();
        ASSERT_TRUE(runUntil([this] { return !app->model().busy(); }));
        EXPECT_EQ(job(watched).state, TransferJob::State::completed) << job(watched).message.value_or("");
        EXPECT_EQ(phone->stops, stopsBefore);
        EXPECT_TRUE(app->window().isVisible());
        app->menus().quit->trigger();
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(quitQuestion(), nullptr) << "nothing runs any more: no question";
    EXPECT_FALSE(app->window().isVisible());
    EXPECT_EQ(phone->stops, stopsBefore + 1);
}

TEST_P(QuitGate, StopAndQuitEndsTheRunThenTheProgram) {
    // Stopping ends the run before the program. A held job must end cancelled; an unheld one may
    // have completed first.
    const auto status = quitAnswering("Stop and Quit");
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(app->window().isVisible());
    EXPECT_GT(phone->stops, stopsBefore);
    const TransferJob& ended = job(watched);
    if (GetParam().hold)
        EXPECT_EQ(ended.state, TransferJob::State::cancelled) << ended.message.value_or("");
    else
        EXPECT_TRUE(ended.state == TransferJob::State::cancelled ||
                    ended.state == TransferJob::State::completed)
            << ended.message.value_or("");
    // Either no operation task remains or it has finished by the time exec() returns.
    EXPECT_TRUE(!app->model().operationTask() || app->model().operationTask()->isFinished())
        << "the run ended before the program";
}

// Test names keep only the letters and digits of each row's state: "preparing an upload" becomes
// "preparinganupload".
INSTANTIATE_TEST_SUITE_P(EveryJobState, QuitGate, ::testing::ValuesIn(jobStates()),
                         [](const ::testing::TestParamInfo<JobStateRow>& row) {
                             std::string name;
                             for (const char* c = row.param.state; *c != 0; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

TEST_F(Application, ASecondLaunchRaisesTheFirst) {
    // XDG_RUNTIME_DIR points at a fresh temporary directory before either instance is made, so
    // neither finds an instance outside this test.
    QTemporaryDir runtime;
    ::setenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit().constData(), 1);
    SingleInstance first;
    int raised = 0;
    first.onRaise = [&] { ++raised; };
    // The first instance finds no other; the second, made while the first lives, does.
    EXPECT_FALSE(first.anotherIsRunning());
    {
        SingleInstance second;
        EXPECT_TRUE(second.anotherIsRunning());
    }
    // The second launch makes the first call onRaise once, asynchronously, so the loop runs until
    // that happens.
    ASSERT_TRUE(runUntil([&] { return raised == 1; }));
    ::unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(Application, TheAppearanceChoiceColoursTheWindow) {
    struct Row {
        QString stored;
        std::optional<bool> dark;
    };
    const std::vector<Row> rows{
        {"dark", true}, {"light", false}, {"system", std::nullopt}, {"purple", std::nullopt}};
    for (const auto& row : rows) {
        QSettings().setValue(SettingsWindow::appearanceKey, row.stored);
        auto& shown = started(true);
        EXPECT_EQ(Appearance::requested(row.stored).has_value(), row.dark.has_value());
        if (row.dark)
            EXPECT_EQ(Appearance::isDark(shown.window().palette()), *row.dark) << row.stored.toStdString();
        app.reset();
    }
    QSettings().setValue(SettingsWindow::appearanceKey, "light");
    auto& shown = started(true);
    // The settings window's signal alone switches the main window's palette to dark.
    emit shown.settings().appearanceChanged("dark");
    EXPECT_TRUE(Appearance::isDark(shown.window().palette()));
}

TEST_F(Application, TheCheckedViewSegmentStandsOutInBothSchemes) {
    for (const char* scheme : {"light", "dark"}) {
        QSettings().setValue(SettingsWindow::appearanceKey, scheme);
        auto& shown = started(true);
        BrowserToolbar& bar = *shown.window().toolbar();
        for (const bool icons : {false, true}) {
            shown.model().setIconView(icons);
            drainEvents();
            const QImage picture = bar.grab().toImage();
            // Widget coordinates are multiplied by the image's device pixel ratio to find pixels
            // in the grab.
            const qreal scale = picture.devicePixelRatio();
            // A segment's fill: its face inside the outline, around the symbol.
            const auto fill = [&](const QToolButton* segment) {
                // The face is inset 3 px on each side, and the symbol's box is the icon size plus
                // 2, centred on the segment.
                const QRect face(segment->mapTo(&bar, QPoint(3, 3)) * scale,
                                 (segment->size() - QSize(6, 6)) * scale);
                QRect symbol(QPoint(), (segment->iconSize() + QSize(2, 2)) * scale);
                symbol.moveCenter(
                    QRect(segment->mapTo(&bar, QPoint(0, 0)) * scale, segment->size() * scale).center());
                return meanColorAround(picture, face, symbol);
            };
            const QToolButton* checked = icons ? bar.iconsButton() : bar.listButton();
            const QToolButton* unchecked = icons ? bar.listButton() : bar.iconsButton();
            ASSERT_TRUE(checked->isChecked());
            // The toolbar's own colour, taken 4 px left of the search field's top-left corner.
            const QColor toolbar =
                picture.pixelColor(bar.searchField()->geometry().topLeft() * scale - QPoint(4, 0));
            const std::string what = std::string(scheme) + (icons ? ", icons: " : ", list: ") +
                                     fill(checked).name().toStdString() + " checked, " +
                                     fill(unchecked).name().toStdString() + " not, on " +
                                     toolbar.name().toStdString();
            // Checked and unchecked fills differ by a contrast ratio of at least 1.5.
            EXPECT_GE(contrastRatio(fill(checked), fill(unchecked)), 1.5) << what;
            // The unchecked one is the quiet one: nearer the toolbar than the checked one.
            EXPECT_LT(contrastRatio(fill(unchecked), toolbar), contrastRatio(fill(checked), toolbar)) << what;
        }
        app.reset();
    }
}

TEST_F(Application, TheSettingsWindowShowsTheChosenSchemeToo) {
    QSettings().setValue(SettingsWindow::appearanceKey, "dark");
    auto& shown = started(true);
    SettingsWindow& settings = shown.settings();
    EXPECT_TRUE(Appearance::isDark(settings.palette()));
    // Chosen in the window itself, as the user does.
    QComboBox* picker = settings.appearancePicker();
    // setCurrentIndex alone does not emit activated, which Qt sends only on user interaction, so
    // it is emitted by hand.
    picker->setCurrentIndex(picker->findData("light"));
    emit picker->activated(picker->currentIndex());
    // Both the settings window and the main window take the new scheme, in both directions.
    EXPECT_FALSE(Appearance::isDark(settings.palette()));
    EXPECT_FALSE(Appearance::isDark(shown.window().palette()));
    picker->setCurrentIndex(picker->findData("dark"));
    emit picker->activated(picker->currentIndex());
    EXPECT_TRUE(Appearance::isDark(settings.palette()));
    EXPECT_TRUE(Appearance::isDark(shown.window().palette()));
}

TEST_F(Application, ThePreviewWindowShowsTheChosenScheme) {
    QSettings().setValue(SettingsWindow::appearanceKey, "dark");
    auto& shown = started(true);
    EXPECT_TRUE(Appearance::isDark(shown.preview().palette()));
    QComboBox* picker = shown.settings().appearancePicker();
    picker->setCurrentIndex(picker->findData("light"));
    emit picker->activated(picker->currentIndex());
    // The preview follows a scheme chosen in the settings window.
    EXPECT_FALSE(Appearance::isDark(shown.preview().palette()));
}

TEST_F(Application, TheSettingsWindowOpensCentredOverTheMainWindow) {
    auto& shown = started(true);
    BrowserView& window = shown.window();
    const QRect available = window.screen()->availableGeometry();
    SettingsWindow& settings = shown.settings();
    const struct {
        const char* what;
        QPoint mainCentre;
        bool centred; // else only kept on the screen
    } rows[] = {
        {"the main window in the middle", available.center(), true},
        {"the main window low and to the right", available.bottomRight(), false},
    };
    for (const auto& row : rows) {
        // Moves the main window so that its frame's centre lands on the row's point: the position
        // plus the offset from the current centre.
        window.move(window.pos() + row.mainCentre - window.frameGeometry().center());
        drainEvents();
        shown.menus().settings->trigger();
        drainEvents();
        const QRect placed = settings.frameGeometry();
        EXPECT_TRUE(settings.isVisible()) << row.what;
        // Either way, the settings window lies inside the available screen. Only the middle
        // position allows exact centring.
        EXPECT_TRUE(available.contains(placed)) << row.what;
        if (row.centred) EXPECT_EQ(placed.center(), window.frameGeometry().center()) << row.what;
        // Closed so that the next row's trigger opens and places it again.
        settings.close();
    }
}

} // namespace
} // namespace pylune
