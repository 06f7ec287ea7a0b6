// The whole application (its model, window and menus, the real engine host over its pipe) with
// one big folder, driven as a user drives it, timing every event the main thread handles. Run
// by hand under with-phone, on a folder made by pylune-make-big-folder:
//   build/bench/pylune-make-big-folder /tmp/phone 100000
//   tests/rig/with-phone --responder virtual --storage /tmp/phone -- build/bench/pylune-big-folder-probe
// It opens "Big" from the root with a double-click, sorts by each column (and the name again,
// descending), types a search and clears it, scrolls the list and the icon grid, and prints for
// each step the longest event (a window repaints every 16 ms; an event longer than that is a
// frame lost and a key press left waiting), the time from the double-click to the painted list,
// and the program's resident memory with the folder on show and at its peak.
//   build/bench/pylune-big-folder-probe --entries 100000
// does the same with no engine host and no phone: a phone in memory hands over the listing at
// once, so that only the application's side is measured.

#include "CameraFolder.h"
#include "EventTiming.h"
#include "app/PyluneApp.h"
#include "bridge/BridgeClient.h"
#include "ui/BrowserToolbar.h"
#include "ui/BrowserView.h"
#include "ui/browser/FileBrowser.h"
#include "ui/browser/FileList.h"
#include "ui/browser/FileTableModel.h"
#include "ui/browser/IconGrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>

namespace pylune::bench {
namespace {

using Clock = std::chrono::steady_clock;
using TimedWidgets = TimedApplication<QApplication>;

TimedWidgets& application() {
    return *static_cast<TimedWidgets*>(QCoreApplication::instance());
}

// Kilobytes of /proc/self/status's `key` (VmRSS, VmHWM).
long statusKilobytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
    return -1;
}

double megabytes(long kilobytes) {
    return static_cast<double>(kilobytes) / 1024.0;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs the event loop until `done` holds, looking every few milliseconds; false after `limit`.
// The loop sleeps in between, as an application's does.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    QTimer tick;
    tick.start(5);
    while (!done()) {
        if (Clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Runs the event loop for `span`, as the time between two key presses.
void pause(std::chrono::milliseconds span) {
    const auto until = Clock::now() + span;
    waitUntil([&] { return Clock::now() >= until; }, span + std::chrono::seconds(1));
}

// Counts the paints of one widget.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// A phone in memory whose root holds "Big", a camera folder of `entries` entries.
class MemoryPhone final : public MTPTransport {
public:
    explicit MemoryPhone(std::size_t entries) {
        CameraFolder camera;
        RemoteListing::Builder big;
        for (std::size_t i = 0; i < entries; ++i) {
            const auto entry = camera.next();
            char date[32];
            const std::tm civil = *std::gmtime(&entry.modified);
            std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", &civil);
            big.add(RemoteFile(entry.name, "/Big/" + entry.name, static_cast<std::int64_t>(entry.size),
                               entry.isFolder, static_cast<std::uint32_t>(i + 2), date));
        }
        big_ = std::move(big).finish();
    }

    QCoro::Task<JSONValue> request(std::string operation, JSONValue::Object, EventHandler) override {
        if (operation == "Initialize" || operation == "FetchDeviceInfo")
            co_return JSONValue::encode(DeviceInfo(DeviceInfo::Details("Probe", "Memory phone", "1")));
        if (operation == "FetchStorages")
            co_return JSONValue::encode(std::vector<DeviceStorage>{
                DeviceStorage(65537, "Internal storage", 1'000'000'000'000, 1'000'000'000)});
        co_return JSONValue::null();
    }

    QCoro::Task<RemoteListing> requestListing(std::string, JSONValue::Object arguments) override {
        if (arguments.at("fullPath").asString() == "/Big") co_return big_;
        co_return RemoteListing(std::vector<RemoteFile>{RemoteFile("Big", "/Big", 0, true, 1, "")});
    }

    void stop() override {}

private:
    RemoteListing big_;
};

struct Step {
    std::string name;
    std::string longestEvent;
    double longest = 0, longestCpu = 0;
    std::int64_t events = 0, overFrame = 0;
};

class Probe {
public:
    explicit Probe(PyluneApp& app)
        : app_(app)
        , window_(app.window())
        , browser_(*window_.fileBrowser())
        , list_(*browser_.fileList())
        , rows_(*static_cast<FileTableModel*>(list_.model()))
        , listPaints_(list_.viewport())
        , gridPaints_(browser_.iconGrid()->viewport()) {}

    bool run() {
        AppModel& model = app_.model();
        app_.start();
        if (!QTest::qWaitForWindowExposed(&window_)) std::cerr << "the window did not show\n";
        if (!waitUntil([&] { return model.isConnected() && !model.busy() && rows_.rowCount() > 0; },
                       std::chrono::seconds(120))) {
            std::cerr << "no phone, or an empty root\n";
            return false;
        }
        const int row = rows_.rowOf("/Big");
        if (row < 0) {
            std::cerr << "no folder \"Big\" at the root\n";
            return false;
        }

        begin("open Big (double-click to painted list)");
        const auto clicked = Clock::now();
        double landed = 0;
        const auto landing =
            QObject::connect(&model, &AppModel::filesChanged, [&] { landed = secondsSince(clicked); });
        list_.scrollTo(rows_.index(row, 0));
        const QRect cell = list_.visualRect(rows_.index(row, 0));
        QTest::mouseDClick(list_.viewport(), Qt::LeftButton, {}, cell.center());
        // A listing that fails leaves the root on show and says why.
        waitUntil(
            [&] {
                return model.path() == "/Big" || (!model.busy() && (model.notice() || !model.isConnected()));
            },
            std::chrono::seconds(3'600));
        if (model.path() != "/Big") {
            const auto why = model.notice()
                                 ? model.notice()->title + " " + model.notice()->message
                                 : (model.connectionIssue() ? model.connectionIssue()->detail() : "");
            std::cerr << "the folder did not open after " << secondsSince(clicked) << " s: " << why << "\n";
            return false;
        }
        if (!settle([] { return true; }, std::chrono::seconds(120))) return false;
        const double painted = secondsSince(clicked);
        QObject::disconnect(landing);
        end();
        shownRSS_ = statusKilobytes("VmRSS");
        shownPeak_ = statusKilobytes("VmHWM");
        std::printf(
            "entries listed: %zu (%d rows shown); listing in the model after %.2f s, painted after %.2f s\n",
            model.files().size(), rows_.rowCount(), landed, painted);

        const char* columns[] = {"Name", "Date Modified", "Size", "Kind"};
        for (int column : {1, 2, 3, 0, 0}) {
            begin(std::string("sort by ") + columns[column]);
            clickHeader(column);
            settle([] { return true; }, std::chrono::seconds(120));
            end();
        }

        QLineEdit* search = window_.toolbar()->searchField();
        begin("type a search, one key each 100 ms");
        search->setFocus();
        for (const char key : std::string("img_2024"))
            typeKey(search, key);
        settle([] { return true; }, std::chrono::seconds(120));
        end();
        std::printf("search \"img_2024\" shows %d rows\n", rows_.rowCount());
        begin("clear the search, one key each 100 ms");
        for (int i = 0; i < 8; ++i)
            typeKey(search, '\b');
        settle([] { return true; }, std::chrono::seconds(120));
        end();

        begin("type-ahead in the list: \"xyz\", which no name starts with");
        list_.setFocus();
        for (const char key : std::string("xyz"))
            typeKey(&list_, key);
        end();

        begin("scroll the list: 40 page-downs, End, Home");
        list_.setFocus();
        for (int i = 0; i < 40; ++i)
            pressAndPaint(&list_, Qt::Key_PageDown, listPaints_);
        pressAndPaint(&list_, Qt::Key_End, listPaints_);
        pressAndPaint(&list_, Qt::Key_Home, listPaints_);
        end();

        begin("icon grid: switch, 40 scroll steps, the end, back");
        model.setIconView(true);
        settle([] { return true; }, std::chrono::seconds(120));
        IconGrid* grid = browser_.iconGrid();
        QScrollBar* bar = grid->verticalScrollBar();
        for (int i = 0; i < 40; ++i) {
            bar->setValue(bar->value() + bar->pageStep());
            paintOf(gridPaints_);
        }
        bar->setValue(bar->maximum());
        paintOf(gridPaints_);
        model.setIconView(false);
        settle([] { return true; }, std::chrono::seconds(120));
        end();

        report();
        return true;
    }

private:
    void begin(std::string name) {
        Step step;
        step.name = std::move(name);
        steps_.push_back(std::move(step));
        application().startTiming();
    }

    void end() {
        application().stopTiming();
        Step& step = steps_.back();
        step.longest = application().longestMilliseconds();
        step.longestCpu = application().longestCpuMilliseconds();
        step.longestEvent = application().longestEvent();
        step.events = application().events();
        step.overFrame = application().overFrame();
    }

    // Until `ready` holds, the model is idle, the rows are the model's visible entries in their
    // order and the list has painted once more after that.
    bool settle(const std::function<bool()>& ready, std::chrono::seconds limit) {
        AppModel& model = app_.model();
        const bool settled = waitUntil(
            [&] {
                return ready() && !model.busy() && !rows_.isOrdering() &&
                       rows_.rowCount() == static_cast<int>(model.visibleFiles().size());
            },
            limit);
        if (!settled) {
            std::cerr << "the step did not settle: " << steps_.back().name << "\n";
            return false;
        }
        paintOf(model.iconView() ? gridPaints_ : listPaints_);
        return true;
    }

    void paintOf(PaintCounter& counter) {
        const int before = counter.paints;
        waitUntil([&] { return counter.paints > before; }, std::chrono::seconds(2));
    }

    void clickHeader(int column) {
        QHeaderView* header = list_.horizontalHeader();
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        // Apart by more than a double-click, which a header does not take as a sort click.
        pause(std::chrono::milliseconds(QApplication::doubleClickInterval() + 50));
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }

    void typeKey(QWidget* field, char key) {
        if (key == '\b')
            QTest::keyClick(field, Qt::Key_Backspace);
        else
            QTest::keyClick(field, key);
        pause(std::chrono::milliseconds(100));
    }

    void pressAndPaint(QWidget* widget, Qt::Key key, PaintCounter& counter) {
        QTest::keyClick(widget, key);
        paintOf(counter);
    }

    void report() const {
        std::printf("\n%-52s %12s %12s %8s %8s  %s\n", "step", "longest ms", "max cpu ms", "events", ">16 ms",
                    "the longest");
        for (const auto& step : steps_)
            std::printf("%-52s %12.1f %12.1f %8lld %8lld  %s\n", step.name.c_str(), step.longest,
                        step.longestCpu, static_cast<long long>(step.events),
                        static_cast<long long>(step.overFrame), step.longestEvent.c_str());
        std::printf(
            "\nresident memory with the folder on show: %.1f MB (peak so far %.1f MB); at the end: %.1f MB "
            "(peak %.1f MB)\n",
            megabytes(shownRSS_), megabytes(shownPeak_), megabytes(statusKilobytes("VmRSS")),
            megabytes(statusKilobytes("VmHWM")));
    }

    PyluneApp& app_;
    BrowserView& window_;
    FileBrowser& browser_;
    FileList& list_;
    FileTableModel& rows_;
    PaintCounter listPaints_;
    PaintCounter gridPaints_;
    std::vector<Step> steps_;
    long shownRSS_ = 0, shownPeak_ = 0;
};

} // namespace
} // namespace pylune::bench

int main(int argc, char** argv) {
    using namespace pylune;
    bench::TimedWidgets application(argc, argv);
    QApplication::setOrganizationName("Pylune");
    QApplication::setApplicationName("Pylune");
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype entries = arguments.indexOf("--entries");
    ModelServices services = ModelServices::system();
    services.makeTransport = [&](bool) -> std::unique_ptr<MTPTransport> {
        if (entries >= 0 && entries + 1 < arguments.size())
            return std::make_unique<bench::MemoryPhone>(arguments[entries + 1].toULong());
        return std::make_unique<BridgeClient>(PYLUNE_ENGINE_HOST, std::vector<std::string>{});
    };
    int status = 1;
    {
        PyluneApp app(PyluneApp::Options{}, std::move(services));
        app.window().resize(1280, 800);
        bench::Probe probe(app);
        status = probe.run() ? 0 : 1;
        app.model().service().transport().stop();
    }
    return status;
}
