#pragma once

// How the main window binds to the model.
//
// - The window owns no device state: every view reads the one AppModel and redraws on its
//   change signals; every action sets a model field or calls one model operation.
// - Its own state is what the window alone needs: the naming request (nameDialog), the alert
//   on show, and the views' sort order (kept by the file browser for the window's life).
// - A sheet records the phone, storage and folder it was opened for; it closes when the
//   connection changes under it, and a commit against another phone or storage is refused.
// - Nothing is deleted inside its own signal; alerts and sheets are opened with open().

#include "model/AppModel.h"
#include "ui/windows/NameDialog.h"
#include "ui/windows/NameSheet.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <optional>

class QSplitter;
class QStackedWidget;

namespace pylune {

class BrowserToolbar;
class ConnectionView;
class FileBrowser;
class InspectorView;

class PathBar;
class Sidebar;
class SleepWatcher;
class TransferPopover;
class TransferShelf;

class BrowserView : public QMainWindow {
    Q_OBJECT

public:
    struct Options {
        // "--screenshot" among the arguments: demo mode worded as a real connection.
        bool screenshotWording = false;
    };

    // What the window asks for; a screen with less room gives it less (ScreenFit).
    static constexpr QSize defaultSize{1120, 740};
    static constexpr QSize minimumSize{840, 540};

    BrowserView(AppModel& model, Options options, QWidget* parent = nullptr);
    ~BrowserView() override;

    AppModel& model() const { return model_; }

    // Asks for the naming sheet: a new folder, or a new name for `file`.
    void requestName(std::optional<RemoteFile> file);
    const std::optional<NameDialog>& nameDialog() const { return nameDialog_; }
    NameSheet* nameSheet() const { return sheet_; }

    // What the title bar and the toolbar show.
    QString titleText() const;
    QString subtitleText() const;

    // The system is about to sleep / has woken (also what logind's signal calls).
    void willSleep(std::function<void()> finished);
    void didWake();

    // Closing the window asks this first, and the window closes only when it answers true;
    // without it the window closes.
    std::function<bool()> onCloseRequest;

    BrowserToolbar* toolbar() const { return toolbar_; }
    Sidebar* sidebar() const { return sidebar_; }
    FileBrowser* fileBrowser() const { return browser_; }
    PathBar* pathBar() const { return pathBar_; }
    ConnectionView* connectionView() const { return connection_; }
    InspectorView* inspector() const { return inspector_; }
    TransferShelf* shelf() const { return shelf_; }
    QWidget* shelfHolder() const { return shelfHolder_; }
    TransferPopover* transferPopover() const { return popover_; }
    QWidget* detailArea() const { return detail_; }
    QSplitter* splitter() const { return splitter_; }
    QMessageBox* noticeAlert() const { return alert_; }
    SleepWatcher* sleepWatcher() const { return sleep_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateTitles();
    void updateContent();
    void updateShelf();
    void updateInspector();
    void presentNotice();
    void searchChanged();
    void connectionChanged();

    AppModel& model_;
    Options options_;
    BrowserToolbar* toolbar_;
    QSplitter* splitter_;
    Sidebar* sidebar_;
    QWidget* detail_;
    QStackedWidget* content_;
    ConnectionView* connection_;
    FileBrowser* browser_;
    PathBar* pathBar_;
    QWidget* shelfHolder_;
    TransferShelf* shelf_;
    InspectorView* inspector_;
    TransferPopover* popover_;
    SleepWatcher* sleep_;

    std::optional<NameDialog> nameDialog_;
    std::optional<ActionTarget> sheetTarget_;
    QPointer<NameSheet> sheet_;
    QPointer<QMessageBox> alert_;
    std::optional<UUID> alertNotice_;
};

} // namespace pylune
