/*
 * Builds the main window around the shared AppModel: a toolbar over a three-pane splitter of
 * sidebar, detail area and inspector, where the detail area stacks the connection screen and the
 * file browser above a transfer shelf. The constructor wires the model's change signals to small
 * update methods, each of which reads the model and resets one part of the window, then runs the
 * main updates once so the window starts in step with the model. The naming sheet and the notice
 * alert are each tagged with an id, so a late finished signal from a replaced dialog cannot clear
 * a newer one's state. Sleep and wake, the close hook and the mouse's back and forward buttons are
 * routed to model operations here too.
 */
#include "ui/BrowserView.h"

#include "ui/BrowserToolbar.h"
#include "ui/ModelActions.h"
#include "ui/browser/DropTarget.h"
#include "ui/browser/FileBrowser.h"
#include "ui/browser/FileList.h"
#include "ui/browser/PathBar.h"
#include "ui/platform/SleepWatcher.h"
#include "ui/sidebar/Sidebar.h"
#include "ui/style/PlainText.h"
#include "ui/style/Shortcuts.h"
#include "ui/transfers/TransferPopover.h"
#include "ui/transfers/TransferShelf.h"
#include "ui/widgets/ScrollingPage.h"
#include "ui/windows/ConnectionView.h"
#include "ui/windows/InspectorView.h"
#include "ui/windows/NameSheet.h"
#include "ui/windows/ScreenFit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSettings>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QTextDocument>
#include <QVBoxLayout>

namespace pylune {
namespace {

// Starting widths in pixels; the inspector's is also the width it gets back each time it is shown
// again.
constexpr int sidebarIdeal = 218;
constexpr int inspectorIdeal = 260;

} // namespace

BrowserView::BrowserView(AppModel& model, Options options, QWidget* parent)
    : QMainWindow(parent)
    , model_(model)
    , options_(options) {
    setObjectName("browser");
    setWindowTitle("Pylune");
    ScreenFit::apply(*this, defaultSize, minimumSize);

    toolbar_ = new BrowserToolbar(model_, this);
    addToolBar(Qt::TopToolBarArea, toolbar_);
    // A new folder is a naming request without a file; renames come from the file browser's signal
    // below.
    connect(toolbar_, &BrowserToolbar::newFolderRequested, this, [this] { requestName(std::nullopt); });

    splitter_ = new QSplitter(Qt::Horizontal, this);
    // Panes cannot be dragged to zero width; each stops at its minimum width set below.
    splitter_->setChildrenCollapsible(false);
    splitter_->setHandleWidth(1);
    setCentralWidget(splitter_);

    sidebar_ = new Sidebar(model_, options_.screenshotWording, splitter_);
    sidebar_->setMinimumWidth(190);
    sidebar_->setMaximumWidth(290);

    detail_ = new QWidget(splitter_);
    detail_->setObjectName("detail");
    detail_->setBackgroundRole(QPalette::Base);
    detail_->setAutoFillBackground(true);
    auto* detailLayout = new QVBoxLayout(detail_);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(0);
    content_ = new QStackedWidget(detail_);
    connection_ = new ConnectionView(model_, content_);
    auto* browserPage = new QWidget(content_);
    auto* browserLayout = new QVBoxLayout(browserPage);
    browserLayout->setContentsMargins(0, 0, 0, 0);
    browserLayout->setSpacing(0);
    browser_ = new FileBrowser(model_, browserPage);
    pathBar_ = new PathBar(model_, browserPage);
    browserLayout->addWidget(browser_, 1);
    browserLayout->addWidget(pathBar_);
    // A screen too small for the connection screen's pictures and texts scrolls them.
    content_->addWidget(new ScrollingPage(connection_, content_));
    // The order of the stack matters: index 0 is the connection page and index 1 the browser page,
    // which updateContent chooses by isConnected.
    content_->addWidget(browserPage);
    detailLayout->addWidget(content_, 1);
    shelfHolder_ = new QWidget(detail_);
    auto* shelfLayout = new QVBoxLayout(shelfHolder_);
    shelfLayout->setContentsMargins(18, 0, 18, 12);
    // The shelf's stop calls the model only; the shelf stays (hidden when the job ends).
    shelf_ = new TransferShelf([this] { model_.cancelTransfer(); }, shelfHolder_);
    shelfLayout->addWidget(shelf_);
    detailLayout->addWidget(shelfHolder_);
    // The sidebar and the inspector give way before a column of the table is cut off.
    detail_->setMinimumWidth(browser_->fileList()->narrowestWhole());
    connect(browser_, &FileBrowser::renameRequested, this,
            [this](const RemoteFile& file) { requestName(file); });

    inspector_ = new InspectorView(model_, splitter_);
    inspector_->setMinimumWidth(220);
    inspector_->setMaximumWidth(340);
    // Added now, not when the splitter sees its new children later: it would show them again.
    splitter_->addWidget(sidebar_);
    splitter_->addWidget(detail_);
    splitter_->addWidget(inspector_);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setStretchFactor(2, 0);
    // Sidebar and inspector start at their ideal widths and the detail area gets the rest of the
    // default width, e.g. 1120 − 218 = 902; the stretch factors make only the detail area grow or
    // shrink with the window.
    splitter_->setSizes({sidebarIdeal, defaultSize.width() - sidebarIdeal, inspectorIdeal});

    new DropTarget(model_, detail_); // the detail area owns it
    popover_ = new TransferPopover(model_, toolbar_->transfersButton());

    sleep_ = new SleepWatcher(this);
    // The watcher calls these on the system's sleep and wake; willSleep must call finished in the
    // end, since that is what releases the sleep delay.
    sleep_->willSleep = [this](std::function<void()> finished) { willSleep(std::move(finished)); };
    sleep_->didWake = [this] { didWake(); };

    // Selecting all the search text lets typing replace the previous query at once.
    auto* search = new QShortcut(Shortcuts::search(), this);
    connect(search, &QShortcut::activated, this, [this] {
        toolbar_->searchField()->setFocus(Qt::ShortcutFocusReason);
        toolbar_->searchField()->selectAll();
    });

    for (auto signal : {&AppModel::deviceChanged, &AppModel::storageIDChanged, &AppModel::storagesChanged,
                        &AppModel::pathChanged, &AppModel::isDemoChanged})
        connect(&model_, signal, this, &BrowserView::updateTitles);
    // Only a change of phone or storage can switch the page or leave a sheet's recorded target
    // behind.
    for (auto signal : {&AppModel::deviceChanged, &AppModel::storageIDChanged})
        connect(&model_, signal, this, &BrowserView::connectionChanged);
    connect(&model_, &AppModel::activeJobIDChanged, this, &BrowserView::updateShelf);
    connect(&model_, &AppModel::jobsChanged, this, &BrowserView::updateShelf);
    connect(&model_, &AppModel::showInspectorChanged, this, &BrowserView::updateInspector);
    connect(&model_, &AppModel::noticeChanged, this, &BrowserView::presentNotice);
    connect(&model_, &AppModel::searchChanged, this, &BrowserView::searchChanged);
    connect(&model_, &AppModel::showHiddenChanged, this,
            [this] { QSettings().setValue("showHidden", model_.showHidden()); });

    // The mouse's back and forward buttons, anywhere in the window.
    qApp->installEventFilter(this);

    // Brings the window in line with the model before any change signal arrives.
    updateTitles();
    updateContent();
    updateShelf();
    updateInspector();
    presentNotice();
}

BrowserView::~BrowserView() {
    // The filter sits on the application object, so it is removed here, before the window is gone,
    // or later events would still be routed to it.
    qApp->removeEventFilter(this);
}

// Three cases: no connection gives the app name; the storage root gives the storage's name, or
// "Files" when no storage is current; any other folder gives the last component of its path.
QString BrowserView::titleText() const {
    if (!model_.isConnected()) return "Pylune";
    if (model_.path() == "/") {
        const DeviceStorage* storage = model_.currentStorage();
        return storage == nullptr ? QString("Files") : PlainText::fromUTF8(storage->name());
    }
    return PlainText::fromUTF8(paths::lastComponent(model_.path()));
}

QString BrowserView::subtitleText() const {
    // With screenshot wording on, demo mode falls through to the device name like a real
    // connection.
    if (model_.isDemo() && !options_.screenshotWording) return "Demo · Read-only";
    if (model_.device()) return PlainText::fromUTF8(model_.device()->name());
    return {};
}

void BrowserView::updateTitles() {
    const QString title = titleText();
    const QString subtitle = subtitleText();
    // E.g. title "Camera" and subtitle "Phone" give "Camera — Phone"; an empty subtitle leaves the
    // title alone.
    setWindowTitle(subtitle.isEmpty() ? title : title + " — " + subtitle);
    toolbar_->setTitle(title, subtitle);
}

void BrowserView::updateContent() {
    content_->setCurrentIndex(model_.isConnected() ? 1 : 0);
}

void BrowserView::connectionChanged() {
    updateContent();
    // A sheet is about what was connected when it opened.
    if (sheet_ && sheetTarget_ && !model_.stillTargets(*sheetTarget_)) sheet_->dismiss();
}

void BrowserView::updateShelf() {
    const auto job = model_.activeJob();
    // With no active job the shelf keeps its last job but its holder is hidden, so the holder's
    // margins go too.
    if (job) shelf_->setJob(*job);
    shelfHolder_->setVisible(job.has_value());
}

void BrowserView::updateInspector() {
    const bool show = model_.showInspector();
    // Nothing to do when the inspector already matches the model, that is when isHidden equals
    // !show.
    if (show != inspector_->isHidden()) return;
    inspector_->setVisible(show);
    if (show) {
        // Showing it gives back its ideal width out of the detail area's share, keeping the
        // sidebar and the total: e.g. {218, 900, 0}, total 1118, becomes {218, 640, 260}; the
        // detail width never drops below 0.
        QList<int> sizes = splitter_->sizes();
        const int total = sizes[0] + sizes[1] + sizes[2];
        sizes[2] = inspectorIdeal;
        sizes[1] = std::max(0, total - sizes[0] - inspectorIdeal);
        splitter_->setSizes(sizes);
    }
}

void BrowserView::presentNotice() {
    const auto& notice = model_.notice();
    // The notice already on show is left alone, so repeated notice signals do not reopen it.
    if (notice && alertNotice_ == notice->id) return;
    if (alert_) {
        // Replaced or withdrawn: this alert no longer answers for the model's notice.
        alert_->disconnect(this);
        alert_->close();
        alert_ = nullptr;
        alertNotice_.reset();
    }
    if (!notice) return;
    auto* alert = new QMessageBox(this);
    // Qt deletes the alert when it closes; alert_ is a QPointer and turns null then.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(notice->informational ? QMessageBox::Information : QMessageBox::Warning);
    alert->setWindowTitle("Pylune");
    // Plain text, so a title with markup characters shows exactly as given.
    alert->setTextFormat(Qt::PlainText);
    alert->setText(PlainText::fromUTF8(notice->title));
    // The informative label guesses rich text; the message is given as text that shows exactly
    // its characters, line breaks included.
    if (!notice->message.empty())
        alert->setInformativeText(Qt::convertFromPlainText(PlainText::fromUTF8(notice->message)));
    alert->setStandardButtons(QMessageBox::Ok);
    alert->setDefaultButton(QMessageBox::Ok);
    // The id is copied for the finished handler, which compares it with the model's notice at that
    // time.
    const UUID id = notice->id;
    connect(alert, &QMessageBox::finished, this, [this, id] {
        alert_ = nullptr;
        alertNotice_.reset();
        // Clears the model's notice only if it is still this one, so closing a stale alert cannot
        // withdraw a newer notice.
        if (model_.notice() && model_.notice()->id == id) model_.setNotice(std::nullopt);
    });
    alert_ = alert;
    alertNotice_ = id;
    // open() shows the box window-modally and returns at once; nothing here waits for the user.
    alert->open();
}

void BrowserView::searchChanged() {
    // Entries the search hides leave the selection for good.
    const VisibleFiles visible = model_.visibleFiles();
    // E.g. selection {a, b} with only a still visible becomes {a}.
    std::set<std::string> kept;
    for (const auto& path : model_.selection())
        if (visible.contains(path)) kept.insert(path);
    model_.setSelection(std::move(kept));
}

void BrowserView::requestName(std::optional<RemoteFile> file) {
    // One sheet at a time: an open one is dismissed before this request replaces its state.
    if (sheet_) sheet_->dismiss();
    // The target is taken now, so the commit acts on the phone, storage and folder on show when
    // the sheet opened, not when the name is entered.
    sheetTarget_ = model_.actionTarget();
    // A fresh id per request lets the finished handler below recognise its own request.
    nameDialog_ = NameDialog{UUID::random(), std::move(file)};
    const NameDialog request = *nameDialog_;
    const bool renaming = request.file.has_value();
    auto commit = [this, request](const QString& name) {
        // Once this request has finished the target is reset, and a commit then does nothing.
        if (!sheetTarget_) return;
        if (request.file)
            model_.rename(*request.file, name.toStdString(), *sheetTarget_);
        else
            model_.createFolder(name.toStdString(), *sheetTarget_);
    };
    const QString initialName =
        renaming ? PlainText::fromUTF8(request.file->name) : NameSheet::newFolderName();
    auto* sheet = new NameSheet(this, renaming ? "Rename" : "New Folder", initialName, std::move(commit),
                                renaming ? NameSheet::stemLength(initialName, request.file->isFolder) : -1);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // A dismissed sheet can finish after its replacement has opened; the id check keeps it from
    // clearing the newer request's state.
    connect(sheet, &QDialog::finished, this, [this, id = request.id] {
        if (nameDialog_ && nameDialog_->id == id) {
            nameDialog_.reset();
            sheetTarget_.reset();
        }
    });
    sheet_ = sheet;
    sheet->open();
}

void BrowserView::willSleep(std::function<void()> finished) {
    // With no transfer running, the connection is closed and the system let go at once; otherwise
    // the transfer is cancelled and finished is handed to the model to call.
    if (!model_.activeJobID()) {
        model_.service().transport().stop();
        model_.clearConnection();
        finished();
        return;
    }
    model_.cancelTransfer(std::move(finished));
}

void BrowserView::didWake() {
    // connectInTask starts the reconnect as a task of its own, so this returns at once.
    connectInTask(model_);
}

void BrowserView::closeEvent(QCloseEvent* event) {
    // Ignoring the event is what keeps Qt from closing the window.
    if (onCloseRequest && !onCloseRequest()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

bool BrowserView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        // Presses reach this filter from any object in the application; only widgets in this
        // window count, so other windows keep their own mouse buttons.
        auto* widget = qobject_cast<QWidget*>(watched);
        const auto* press = static_cast<QMouseEvent*>(event);
        if (widget != nullptr && widget->window() == this) {
            if (press->button() == Qt::BackButton) {
                model_.back();
                // Returning true consumes the press, so the widget under the mouse never sees it.
                return true;
            }
            if (press->button() == Qt::ForwardButton) {
                model_.forward();
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace pylune
