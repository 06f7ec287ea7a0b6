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
#include "ui/platform/SleepWatcher.h"
#include "ui/style/Appearance.h"
#include "ui/transfers/TransferPopover.h"
#include "ui/windows/NameSheet.h"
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
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <map>

namespace pylune {
namespace {

using namespace testing;

// The sheet on show; a test without one is broken.
NameSheet& sheetOf(const BrowserView& window) {
    NameSheet* sheet = window.nameSheet();
    if (sheet == nullptr) throw std::logic_error("no naming sheet is open");
    return *sheet;
}

std::string describe(const std::map<std::string, bool>& states) {
    std::string text;
    for (const auto& [name, on] : states)
        text += name + (on ? "+ " : "- ");
    return text;
}

class Application : public ModelFixture {
protected:
    void TearDown() override {
        if (app) {
            settleApp();
            app->model().service().transport().stop();
            app.reset();
        }
        ModelFixture::TearDown();
    }

    PyluneApp& started(bool demo = false, bool screenshot = false) {
        app = std::make_unique<PyluneApp>(PyluneApp::Options{demo, screenshot}, services());
        app->quit = [this] { ++quits; };
        app->start();
        settleApp();
        return *app;
    }

    void settleApp() { settleModel(app->model()); }

    void go(const std::string& path) {
        app->model().navigate(path);
        settleApp();
    }

    std::map<std::string, bool> menuStates() const {
        const MenuCommands& menus = app->menus();
        return {{"send", menus.send->isEnabled()},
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
        const char* state;
        std::function<void()> arrange;
        std::map<std::string, bool> expected;
    };
    void checkEachState(const std::vector<StateRow>& rows,
                        const std::function<std::map<std::string, bool>()>& read) {
        for (const auto& row : rows) {
            phone = std::make_shared<ScriptedPhone::State>();
            ScriptedPhone::add(*phone, "/DCIM/Camera", true);
            ScriptedPhone::add(*phone, "/Music", true);
            started();
            row.arrange();
            drainEvents();
            EXPECT_EQ(describe(read()), describe(row.expected)) << row.state;
            phone->hangs.clear();
            app->model().service().transport().stop();
            settleApp();
            app.reset();
        }
    }

    std::unique_ptr<PyluneApp> app;
    int quits = 0;
};

TEST_F(Application, MenuItemsFollowTheModelState) {
    const std::vector<StateRow> rows{
        {"not connected",
         [this] { app->model().clearConnection(); },
         {{"send", false},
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
             go("/DCIM");
             app->model().setSelection({"/DCIM/Camera"});
         },
         {{"send", true},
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
             go("/DCIM");
             app->model().back();
             settleApp();
             app->model().setSelection({"/DCIM", "/Music"});
         },
         {{"send", true},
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
             phone->hangs.insert("Walk");
             app->model().navigate("/DCIM");
         },
         {{"send", true},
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
    checkEachState(rows, [this] { return menuStates(); });
}

TEST_F(Application, TheSampleFilesCommandAndTheFileCommandsInDemoMode) {
    auto& demo = started(true);
    demo.model().setSelection({"/Read me.txt"});
    EXPECT_EQ(demo.menus().sampleFiles->text(), "Exit Sample Files");
    EXPECT_FALSE(demo.menus().send->isEnabled());
    EXPECT_FALSE(demo.menus().save->isEnabled());
    demo.menus().sampleFiles->trigger();
    settleApp();
    EXPECT_FALSE(demo.model().isDemo());
    EXPECT_EQ(demo.menus().sampleFiles->text(), "Show Sample Files");
    EXPECT_TRUE(demo.model().isConnected()) << "the scripted phone answers now";
}

TEST_F(Application, EveryCommandHasItsKeys) {
    auto& shown = started();
    const MenuCommands& menus = shown.menus();
    const std::vector<std::pair<QAction*, QList<QKeySequence>>> rows{
        {menus.send, {QKeySequence("Ctrl+U")}},
        {menus.save, {QKeySequence("Ctrl+S")}},
        {menus.settings, {QKeySequence("Ctrl+,")}},
        {menus.quit, {QKeySequence("Ctrl+Q")}},
        {menus.rename, {QKeySequence("F2")}},
        {menus.remove, {QKeySequence(QKeySequence::Delete)}},
        {menus.showInspector, {QKeySequence("Ctrl+Alt+I")}},
        {menus.showHiddenFiles, {QKeySequence("Ctrl+H")}},
        {menus.transfers, {QKeySequence("Ctrl+J")}},
        {menus.back, {QKeySequence("Alt+Left")}},
        {menus.forward, {QKeySequence("Alt+Right")}},
        {menus.enclosingFolder, {QKeySequence("Alt+Up")}},
        {menus.openSelection, {QKeySequence("Alt+Down")}},
        {menus.refresh, {QKeySequence("Ctrl+R"), QKeySequence("F5")}},
        {menus.disconnect, {QKeySequence("Ctrl+E")}},
    };
    for (const auto& [action, keys] : rows)
        EXPECT_EQ(action->shortcuts(), keys) << action->text().toStdString();
    QStringList menuTitles;
    for (QAction* menu : shown.window().menuBar()->actions())
        menuTitles << menu->text();
    EXPECT_EQ(menuTitles, (QStringList{"File", "Edit", "View", "Go", "Help"}));
    EXPECT_EQ(shown.window().toolbar()->backButton()->toolTip(), "Back (Alt+Left)");
    EXPECT_EQ(shown.window().toolbar()->refreshButton()->toolTip(), "Refresh (Ctrl+R)");
    EXPECT_EQ(shown.window().toolbar()->inspectorButton()->toolTip(), "Show inspector (Ctrl+Alt+I)");
}

TEST_F(Application, KeysReachTheModel) {
    auto& shown = started();
    BrowserView& window = shown.window();
    go("/DCIM");
    QTest::keyClick(&window, Qt::Key_Left, Qt::AltModifier);
    settleApp();
    EXPECT_EQ(shown.model().path(), "/");
    QTest::keyClick(&window, Qt::Key_J, Qt::ControlModifier);
    EXPECT_TRUE(shown.model().showTransfers());
    shown.model().setShowTransfers(false);
    QTest::keyClick(&window, Qt::Key_H, Qt::ControlModifier);
    EXPECT_TRUE(shown.model().showHidden());
    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(window.toolbar()->searchField()->hasFocus());
    QTest::keyClicks(window.toolbar()->searchField(), "mus");
    EXPECT_EQ(shown.model().search(), "mus");
    QTest::keyClick(window.toolbar()->searchField(), Qt::Key_Escape);
    EXPECT_EQ(shown.model().search(), "");
}

TEST_F(Application, CtrlJClosesTheTransfersPopupThatHoldsTheKeyboard) {
    auto& shown = started();
    BrowserView& window = shown.window();
    QTest::keyClick(&window, Qt::Key_J, Qt::ControlModifier);
    drainEvents();
    ASSERT_TRUE(shown.model().showTransfers());
    // The popup takes the keyboard: the next key goes to it, not to the window.
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(popup, window.transferPopover());
    QTest::keyClick(popup, Qt::Key_J, Qt::ControlModifier);
    drainEvents();
    EXPECT_FALSE(shown.model().showTransfers());
    EXPECT_FALSE(window.transferPopover()->isVisible());
    QTest::keyClick(&window, Qt::Key_J, Qt::ControlModifier);
    drainEvents();
    EXPECT_TRUE(shown.model().showTransfers()) << "and the next opens it again";
    EXPECT_TRUE(window.transferPopover()->isVisible());
}

TEST_F(Application, TheMouseBackButtonGoesBack) {
    auto& shown = started();
    go("/DCIM");
    QWidget* inside = shown.window().detailArea();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), inside->mapToGlobal(QPointF(10, 10)),
                      Qt::BackButton, Qt::BackButton, Qt::NoModifier);
    QApplication::sendEvent(inside, &press);
    settleApp();
    EXPECT_EQ(shown.model().path(), "/");
}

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
    const std::vector<Row> rows{
        {"not connected", false, false, [this] { app->model().clearConnection(); }, "Pylune", ""},
        {"root", false, false, [] {}, "Internal shared storage", "Phone 1"},
        {"inside a folder", false, false, [this] { go("/DCIM/Camera"); }, "Camera", "Phone 1"},
        {"a storage without a name", false, false,
         [this] {
             phone->storages[0].Info.StorageDescription = "";
             run(app->model().refresh());
         },
         "Internal storage", "Phone 1"},
        {"a storage not listed", false, false,
         [this] {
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
        EXPECT_EQ(window.titleText(), title) << row.state;
        EXPECT_EQ(window.subtitleText(), subtitle) << row.state;
        EXPECT_EQ(window.toolbar()->titleLabel()->text(), title) << row.state;
        EXPECT_EQ(window.windowTitle(), subtitle.isEmpty() ? title : title + " — " + subtitle) << row.state;
        app.reset();
    }
}

TEST_F(Application, AHiddenSelectionLeavesForGoodWhenTheSearchChanges) {
    phone->tree.clear();
    for (const char* name : {"/alpha.txt", "/beta.txt", "/alphabet.txt"})
        ScriptedPhone::add(*phone, name, false, 1);
    auto& shown = started();
    shown.model().setSelection({"/alpha.txt", "/beta.txt"});
    shown.model().setSearch("alp");
    EXPECT_EQ(shown.model().selection(), std::set<std::string>{"/alpha.txt"});
    shown.model().setSearch("");
    EXPECT_EQ(shown.model().selection(), std::set<std::string>{"/alpha.txt"});
}

TEST_F(Application, TheHiddenFilesSwitchIsRemembered) {
    auto& shown = started();
    shown.model().setShowHidden(true);
    EXPECT_EQ(QSettings().value("showHidden"), QVariant(true));
    shown.model().setShowHidden(false);
    EXPECT_TRUE(QSettings().contains("showHidden"));
    EXPECT_EQ(QSettings().value("showHidden"), QVariant(false));
}

TEST_F(Application, NoticesAreAlertsOfPlainText) {
    auto& shown = started();
    shown.model().setNotice(AppNotice{UUID::random(), "<b>x</b>&y", "line one\n<i>two</i>"});
    drainEvents();
    QMessageBox* alert = shown.window().noticeAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "<b>x</b>&y");
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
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
    second->button(QMessageBox::Ok)->click();
    drainEvents();
    EXPECT_FALSE(shown.model().notice());
    EXPECT_EQ(shown.window().noticeAlert(), nullptr);
}

TEST_F(Application, ConnectionHelpIsANewNoticeEveryTime) {
    auto& shown = started();
    shown.menus().help->trigger();
    ASSERT_TRUE(shown.model().notice());
    const UUID first = shown.model().notice()->id;
    EXPECT_EQ(shown.model().notice()->title, "Connect your Android device");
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
    window.resize(BrowserView::minimumSize);
    shown.model().setShowInspector(true);
    drainEvents();
    ASSERT_EQ(window.size(), QSize(840, 540));
    const FileList& list = *window.fileBrowser()->fileList();
    const QHeaderView& header = *list.horizontalHeader();
    for (int column = 1; column < header.count(); ++column) {
        EXPECT_EQ(header.sectionSize(column), FileList::minimumWidths[static_cast<std::size_t>(column)])
            << column;
        EXPECT_LE(header.sectionViewportPosition(column) + header.sectionSize(column),
                  list.viewport()->width())
            << "column " << column << " cut off";
    }
    EXPECT_LT(header.sectionSize(0), FileList::minimumWidths[0]) << "the name gave way first";
    EXPECT_GE(header.sectionSize(0), FileList::narrowestName);
    // With room again, the name has its own minimum back, and more.
    shown.model().setShowInspector(false);
    drainEvents();
    EXPECT_GE(header.sectionSize(0), FileList::minimumWidths[0]);
    EXPECT_EQ(header.length(), list.viewport()->width());
}

TEST_F(Application, TheNamingSheetActsOnlyOnThePhoneItWasOpenedFor) {
    phone->storages.push_back(DeviceStorage(0x20001, "SD card", 10'000, 5'000));
    auto& shown = started();
    BrowserView& window = shown.window();
    window.toolbar()->newFolderButton()->click();
    ASSERT_TRUE(window.nameDialog());
    const UUID first = window.nameDialog()->id;
    EXPECT_EQ(sheetOf(window).field()->text(), "untitled folder");
    sheetOf(window).cancelButton()->click();
    drainEvents();
    EXPECT_FALSE(window.nameDialog());
    window.toolbar()->newFolderButton()->click();
    EXPECT_NE(window.nameDialog()->id, first) << "each request is a new sheet";
    sheetOf(window).field()->setText("Holiday");
    sheetOf(window).save();
    settleApp();
    EXPECT_TRUE(phone->tree.contains("/Holiday"));

    // Another storage comes on show while the sheet is open: the sheet closes, nothing is made.
    window.requestName(std::nullopt);
    QSignalSpy closed(&sheetOf(window), &QDialog::finished);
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
    window.willSleep([&] { finished = true; });
    EXPECT_TRUE(finished);
    EXPECT_FALSE(shown.model().isConnected());
    EXPECT_FALSE(shown.model().connectionIssue());
    EXPECT_FALSE(shown.model().notice());
    EXPECT_GT(phone->stops, stops);
    window.sleepWatcher()->prepareForSleep(false);
    settleApp();
    EXPECT_TRUE(shown.model().isConnected());

    makeFile(local / "a.txt", "a");
    phone->hangs.insert("UploadFiles");
    shown.model().enqueueUpload({local / "a.txt"});
    ASSERT_TRUE(runUntil([&] { return phone->isWaiting(); }));
    finished = false;
    window.willSleep([&] { finished = true; });
    EXPECT_FALSE(shown.model().isConnected());
    ASSERT_TRUE(runUntil([&] { return finished; }));
    EXPECT_EQ(shown.model().jobs().front().state, TransferJob::State::cancelled);
    EXPECT_EQ(shown.model().connectionIssue()->code(), "Cancelled");
    phone->hangs.clear();
    window.didWake();
    settleApp();
    EXPECT_TRUE(shown.model().isConnected());
    EXPECT_EQ(shown.model().jobs().front().state, TransferJob::State::cancelled)
        << "a stopped job is not resumed";
}

TEST_F(Application, ClosingTheWindowAsksTheQuitGate) {
    auto& shown = started();
    shown.window().close();
    EXPECT_EQ(quits, 1) << "nothing runs: the program ends";

    quits = 0;
    app.reset();
    auto& busy = started();
    makeFile(local / "a.txt", "a");
    phone->hangs.insert("UploadFiles");
    busy.model().enqueueUpload({local / "a.txt"});
    ASSERT_TRUE(runUntil([&] { return phone->isWaiting(); }));
    busy.window().close();
    drainEvents();
    auto* question = busy.window().findChild<QMessageBox*>();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), "Stop the transfer and quit?");
    EXPECT_EQ(question->defaultButton()->text(), "Keep Transferring");
    QTest::keyClick(question, Qt::Key_Escape);
    drainEvents();
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(busy.window().isVisible());
    EXPECT_TRUE(phone->isWaiting());

    busy.menus().quit->trigger();
    drainEvents();
    auto* again = busy.window().findChild<QMessageBox*>();
    ASSERT_NE(again, nullptr);
    for (QAbstractButton* button : again->buttons())
        if (button->text() == "Stop and Quit") button->click();
    ASSERT_TRUE(runUntil([&] { return quits == 1; }));
    EXPECT_EQ(busy.model().jobs().front().state, TransferJob::State::cancelled);
}

TEST_F(Application, ASecondLaunchRaisesTheFirst) {
    QTemporaryDir runtime;
    ::setenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit().constData(), 1);
    SingleInstance first;
    int raised = 0;
    first.onRaise = [&] { ++raised; };
    EXPECT_FALSE(first.anotherIsRunning());
    {
        SingleInstance second;
        EXPECT_TRUE(second.anotherIsRunning());
    }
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
            const qreal scale = picture.devicePixelRatio();
            // A segment's fill: its face inside the outline, around the symbol.
            const auto fill = [&](const QToolButton* segment) {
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
            const QColor toolbar =
                picture.pixelColor(bar.searchField()->geometry().topLeft() * scale - QPoint(4, 0));
            const std::string what = std::string(scheme) + (icons ? ", icons: " : ", list: ") +
                                     fill(checked).name().toStdString() + " checked, " +
                                     fill(unchecked).name().toStdString() + " not, on " +
                                     toolbar.name().toStdString();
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
    picker->setCurrentIndex(picker->findData("light"));
    emit picker->activated(picker->currentIndex());
    EXPECT_FALSE(Appearance::isDark(settings.palette()));
    EXPECT_FALSE(Appearance::isDark(shown.window().palette()));
    picker->setCurrentIndex(picker->findData("dark"));
    emit picker->activated(picker->currentIndex());
    EXPECT_TRUE(Appearance::isDark(settings.palette()));
    EXPECT_TRUE(Appearance::isDark(shown.window().palette()));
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
        window.move(window.pos() + row.mainCentre - window.frameGeometry().center());
        drainEvents();
        shown.menus().settings->trigger();
        drainEvents();
        const QRect placed = settings.frameGeometry();
        EXPECT_TRUE(settings.isVisible()) << row.what;
        EXPECT_TRUE(available.contains(placed)) << row.what;
        if (row.centred) EXPECT_EQ(placed.center(), window.frameGeometry().center()) << row.what;
        settings.close();
    }
}

} // namespace
} // namespace pylune
