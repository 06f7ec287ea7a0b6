// Renders the application's windows in demo mode to PNG files for a person to review: the main
// window (list and grid, light and dark), the connection screen, the shelf during a transfer,
// the history popover, the settings window and the naming sheet. Run by CI; by hand:
//   build/tests/app/pylune-screenshots [FOLDER]     (default: ./screenshots)

#include "app/MenuCommands.h"
#include "app/PyluneApp.h"
#include "bridge/concurrency/Completion.h"
#include "bridge/concurrency/Sleep.h"
#include "harness/EventLoop.h"
#include "model/DemoTransport.h"
#include "ui/BrowserView.h"
#include "ui/style/Appearance.h"
#include "ui/transfers/TransferPopover.h"
#include "ui/windows/NameSheet.h"
#include "ui/windows/SettingsWindow.h"

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>

namespace pylune {
namespace {

using namespace std::chrono_literals;

// The sample phone, writable, whose uploads move half their bytes and then wait (until the
// transport is stopped), so the shelf can be shown in the middle of a transfer.
class SamplePhone final : public MTPTransport {
public:
    QCoro::Task<JSONValue> request(std::string operation, JSONValue::Object arguments,
                                   EventHandler onEvent) override {
        if (operation == "UploadFiles") {
            TransferProgress progress;
            progress.name = "Holiday video.mp4";
            progress.speed = 31'400'000;
            progress.totalFiles = 3;
            progress.filesSent = 1;
            progress.bulkFileSize = {482'504'128, 203'000'000, 42};
            progress.activeFileSize = progress.bulkFileSize;
            BridgeEvent event;
            event.phase = phase::Progress;
            event.result.data = JSONValue::encode(progress);
            if (onEvent) onEvent(event);
            waiting_ = Completion<void>::make();
            co_await *waiting_;
            co_return JSONValue::boolean(true);
        }
        co_return co_await demo_.request(std::move(operation), std::move(arguments), std::move(onEvent));
    }
    void stop() override {
        if (waiting_) waiting_->fail(std::make_exception_ptr(MTPError("Cancelled", "Stopped by user.")));
    }

private:
    DemoTransport demo_;
    std::shared_ptr<Completion<void>> waiting_;
};

class NoActivity final : public ActivityAssertion {};

ModelServices services(bool sample, const std::filesystem::path& temporary) {
    ModelServices chosen;
    chosen.makeTransport = [sample](bool) -> std::unique_ptr<MTPTransport> {
        if (sample) return std::make_unique<SamplePhone>();
        return std::make_unique<DemoTransport>();
    };
    chosen.makeMonitor = [] { return std::make_unique<USBMonitor>(); };
    chosen.runningPrograms = [] { return std::vector<std::string>{}; };
    chosen.beginActivity = [](const std::string&) { return std::make_unique<NoActivity>(); };
    chosen.availableCapacity = [](const std::filesystem::path&) { return std::nullopt; };
    chosen.temporaryDirectory = temporary;
    return chosen;
}

// A step that does not end fails the whole run: a picture of a window caught half-way is no
// picture of it.
struct Unsettled : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Runs the event loop until `done` holds, then until nothing is left queued.
// The limit only ends a run that hangs: a sanitizer build on a busy machine is slow.
void settle(const char* what, const std::function<bool()>& done) {
    if (!testing::runUntil(done))
        throw Unsettled(std::string(what) + " did not finish within " +
                        std::to_string(testing::patience.count()) + " s");
    testing::drainEvents();
}

// The window with the top-level windows over it (sheets, popups) painted where they are.
QImage shot(QWidget& window, const std::vector<QWidget*>& over = {}) {
    window.repaint();
    QImage image = window.grab().toImage();
    QPainter painter(&image);
    for (QWidget* top : over) {
        if (top == nullptr || !top->isVisible()) continue;
        const QPoint at = window.mapFromGlobal(top->mapToGlobal(QPoint(0, 0)));
        painter.drawPixmap(at, top->grab());
    }
    return image;
}

class Shooter {
public:
    explicit Shooter(std::filesystem::path folder)
        : folder_(std::move(folder)) {
        std::filesystem::create_directories(folder_);
    }

    void save(const std::string& name, const QImage& image) {
        const auto file = folder_ / (name + ".png");
        if (image.isNull() || !image.save(QString::fromStdString(file.string()))) {
            std::cerr << "could not render " << name << "\n";
            failed_ = true;
            return;
        }
        std::cout << file.string() << "\n";
    }

    bool failed() const { return failed_; }

private:
    std::filesystem::path folder_;
    bool failed_ = false;
};

int run(const std::filesystem::path& folder) {
    Shooter shooter(folder);
    QTemporaryDir temporary;
    for (const char* scheme : {"light", "dark"}) {
        QSettings().setValue(SettingsWindow::appearanceKey, scheme);
        PyluneApp app(PyluneApp::Options{true, true}, services(false, temporary.path().toStdString()));
        BrowserView& window = app.window();
        window.show();
        shooter.save(std::string("connection-screen-") + scheme, shot(window));
        app.model().start();
        settle("connecting to the sample phone",
               [&] { return app.model().isConnected() && !app.model().busy(); });
        shooter.save(std::string("main-list-") + scheme, shot(window));
        app.model().navigate("/DCIM/Camera");
        settle("opening /DCIM/Camera", [&] { return !app.model().busy(); });
        app.model().setIconView(true);
        testing::drainEvents();
        shooter.save(std::string("main-grid-") + scheme, shot(window));
        app.model().setIconView(false);
        app.model().setShowInspector(true);
        app.model().setSelection({"/DCIM/Camera/IMG_20261005_164201.jpg"});
        testing::drainEvents();
        shooter.save(std::string("inspector-") + scheme, shot(window));
        window.requestName(std::nullopt);
        testing::drainEvents();
        shooter.save(std::string("naming-sheet-") + scheme, shot(window, {window.nameSheet()}));
        if (window.nameSheet()) window.nameSheet()->dismiss();
        app.settings().show();
        testing::drainEvents();
        shooter.save(std::string("settings-") + scheme, shot(app.settings()));
        app.settings().hide();
    }

    // A transfer in the middle, its shelf, and the history popover.
    QSettings().setValue(SettingsWindow::appearanceKey, "light");
    PyluneApp app(PyluneApp::Options{false, false}, services(true, temporary.path().toStdString()));
    BrowserView& window = app.window();
    window.show();
    app.model().start();
    settle("connecting to the writable sample phone",
           [&] { return app.model().isConnected() && !app.model().busy(); });
    const auto video = std::filesystem::path(temporary.path().toStdString()) / "Holiday video.mp4";
    std::ofstream(video) << "sample";
    app.model().enqueueUpload({video, video.parent_path()});
    settle("starting the upload",
           [&] { return app.model().activeJob() && app.model().activeJob()->progress; });
    shooter.save("shelf-during-transfer", shot(window));
    app.model().setShowTransfers(true);
    testing::drainEvents();
    shooter.save("history-popover", shot(window, {window.transferPopover()}));
    app.model().setShowTransfers(false);
    app.model().cancelTransfer();
    settle("stopping the upload", [&] { return !app.model().busy(); });
    app.model().setShowTransfers(true);
    testing::drainEvents();
    shooter.save("history-after-stop", shot(window, {window.transferPopover()}));
    return shooter.failed() ? 1 : 0;
}

} // namespace
} // namespace pylune

int main(int argc, char** argv) {
    // Fixed surroundings, so that two runs look alike: offscreen, en_US, UTC, no desktop bus.
    // The offscreen screen is a desktop's, so that every window has the size it asks for.
    QTemporaryDir platform;
    const std::string screen = platform.filePath("screen.json").toStdString();
    std::ofstream(screen) << R"({"screens": [{"name": "Desktop", "x": 0, "y": 0, "width": 1920,)"
                             R"( "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screen).c_str(), 0);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pylune-screenshots", 1);
    ::setenv("TZ", "UTC", 1);
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName("PyluneScreenshots");
    QCoreApplication::setApplicationName("pylune-screenshots");
    QTemporaryDir settings;
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const std::filesystem::path folder = argc > 1 ? argv[1] : "screenshots";
    try {
        return pylune::run(folder);
    } catch (const pylune::Unsettled& error) {
        std::cerr << "pylune-screenshots: " << error.what() << "; no pictures of the rest\n";
        return 1;
    }
}
