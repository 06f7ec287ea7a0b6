// Main-thread costs of the application model with a large folder. Run by hand:
//   build/bench/PyluneModelBench
// - one search keystroke with 20,000 entries listed (the search text assigned, then the
//   visible entries read once, as the file list does);
// - the collision checks of a new folder name and of a download's selection against 20,000
//   names;
// - one progress event of a transfer with 1,000 jobs in the history;
// - the scan of running programs with 1,000 extra processes.

#include "bridge/concurrency/CancellableTask.h"
#include "bridge/concurrency/Completion.h"
#include "model/AppModel.h"
#include "model/platform/RunningPrograms.h"
#include "transfer/TransferSafety.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <benchmark/benchmark.h>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace pylune::bench {
namespace {

constexpr int entries = 20'000;

// Every tenth index (0, 10, 20, ...) is a folder such as "Folder 0" with no extension; the rest
// are files such as index 7 giving "IMG_20267.jpg" of 7,000 bytes with id 8, since ids start at 1.
std::vector<RemoteFile> bigListing() {
    std::vector<RemoteFile> files;
    for (int index = 0; index < entries; ++index) {
        const std::string name = (index % 10 == 0 ? "Folder " : "IMG_2026") + std::to_string(index) +
                                 (index % 10 == 0 ? "" : ".jpg");
        files.emplace_back(name, "/" + name, index * 1'000, index % 10 == 0, index + 1,
                           "2026-10-05T16:42:00Z");
    }
    return files;
}

// A phone with one big folder; an upload sends `progressEvents` progress events and times
// each one as the model handles it.
class BenchTransport final : public MTPTransport {
public:
    // Set by a benchmark before it starts an upload; read only when an UploadFiles request
    // arrives.
    int progressEvents = 0;
    std::vector<double> eventSeconds;

    // Answers only the operations the model's connection and the benchmarks reach; Walk returns
    // the same listing every time, and anything else gets null.
    QCoro::Task<JSONValue> request(std::string operation, JSONValue::Object, EventHandler onEvent) override {
        if (operation == "Initialize" || operation == "FetchDeviceInfo")
            co_return JSONValue::encode(DeviceInfo(DeviceInfo::Details("Bench", "Phone", "1")));
        if (operation == "FetchStorages")
            co_return JSONValue::encode(
                std::vector<DeviceStorage>{DeviceStorage(1, "Storage", 1'000'000'000'000, 500'000'000'000)});
        if (operation == "Walk") co_return JSONValue::encode(listing);
        if (operation == "UploadFiles") {
            for (int index = 0; index < progressEvents; ++index) {
                TransferProgress progress;
                progress.name = "a.bin";
                progress.bulkFileSize = {1'000, index, 0};
                BridgeEvent event;
                event.phase = phase::Progress;
                event.result.data = JSONValue::encode(progress);
                const auto start = std::chrono::steady_clock::now();
                // The handler runs inline, so the time around this call is what the model spends
                // on one progress event.
                onEvent(event);
                eventSeconds.push_back(
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
            co_return JSONValue::boolean(true);
        }
        co_return JSONValue::null();
    }
    void stop() override {}

    std::vector<RemoteFile> listing = bigListing();
};

class NoActivity final : public ActivityAssertion {};

// The factory keeps a raw pointer to the transport it hands over, so benchmarks can set its fields
// while the model owns it.
struct Bench {
    BenchTransport* transport = nullptr;
    std::unique_ptr<AppModel> model;

    Bench() {
        ModelServices services;
        services.makeTransport = [this](bool) {
            auto made = std::make_unique<BenchTransport>();
            transport = made.get();
            return made;
        };
        services.makeMonitor = [] { return std::make_unique<USBMonitor>(); };
        services.runningPrograms = [] { return std::vector<std::string>{}; };
        services.beginActivity = [](const std::string&) { return std::make_unique<NoActivity>(); };
        services.availableCapacity = [](const std::filesystem::path&) { return std::nullopt; };
        services.temporaryDirectory = "/tmp";
        model = std::make_unique<AppModel>(false, std::move(services));
        // The constructor returns only after connect has finished, so every benchmark starts from
        // a connected model.
        settle(model->connect());
    }

    // Runs a local event loop until `step` completes. The `done` check covers a step that finishes
    // before exec(): its quit() has already run, and exec() would then wait forever.
    static void settle(QCoro::Task<void> step) {
        QEventLoop loop;
        bool done = false;
        auto task = CancellableTask::start([&]() -> QCoro::Task<void> {
            co_await step;
            done = true;
            loop.quit();
        });
        if (!done) loop.exec();
    }

    void waitIdle() const {
        // Each pass handles events for at most 10 ms before busy() is checked again.
        while (model->busy())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
};

void searchKeystroke(benchmark::State& state) {
    Bench bench;
    std::size_t shown = 0;
    int turn = 0;
    for (auto _ : state) {
        // The text alternates, so each assignment differs from the one before; "img_2026" and
        // "img_20261" match different numbers of names.
        bench.model->setSearch(turn++ % 2 == 0 ? "img_2026" : "img_20261");
        shown += bench.model->visibleFiles().size();
    }
    benchmark::DoNotOptimize(shown);
}
BENCHMARK(searchKeystroke)->Unit(benchmark::kMillisecond);

void newFolderCollisionCheck(benchmark::State& state) {
    const auto listing = bigListing();
    for (auto _ : state) {
        // The names are rebuilt inside the loop, so the timing includes gathering them from the
        // listing.
        std::vector<std::string> names;
        names.reserve(listing.size());
        for (const auto& file : listing)
            names.push_back(file.name);
        TransferSafety::rejectCollisions({"New folder"}, names);
    }
}
BENCHMARK(newFolderCollisionCheck)->Unit(benchmark::kMillisecond);

void downloadCollisionCheck(benchmark::State& state) {
    const auto listing = bigListing();
    std::vector<std::string> selected;
    std::vector<std::string> existing;
    for (const auto& file : listing) {
        // Every selected name is prefixed with "copy of ", so no selected name equals an existing
        // one.
        selected.push_back("copy of " + file.name);
        existing.push_back(file.name);
    }
    for (auto _ : state)
        TransferSafety::rejectCollisions(selected, existing);
}
BENCHMARK(downloadCollisionCheck)->Unit(benchmark::kMillisecond);

void progressEventWithAThousandJobs(benchmark::State& state) {
    Bench bench;
    const std::string file = "/tmp/pylune-model-bench.bin";
    std::ofstream(file) << std::string(1'000, 'x');
    // 999 finished jobs plus the upload enqueued below make 1,000 jobs in the history.
    std::vector<TransferJob> finished(999);
    for (auto& job : finished) {
        job.state = TransferJob::State::completed;
        job.message = "Saved to your phone · sizes verified";
    }
    double total = 0;
    std::size_t count = 0;
    for (auto _ : state) {
        // The history is reset to the 999 finished jobs each iteration, so it never grows across
        // iterations.
        bench.model->setJobs(finished);
        bench.transport->progressEvents = 200;
        bench.transport->eventSeconds.clear();
        bench.model->enqueueUpload({file});
        bench.waitIdle();
        for (const double seconds : bench.transport->eventSeconds)
            total += seconds;
        count += bench.transport->eventSeconds.size();
        // The reported time is the running mean over all iterations so far: after two iterations
        // of 200 events each it is total / 400.
        state.SetIterationTime(bench.transport->eventSeconds.empty() ? 0
                                                                     : total / static_cast<double>(count));
    }
    // Milliseconds per event over every event of every iteration; 0 when none arrived.
    state.counters["ms_per_event"] = count == 0 ? 0 : 1'000 * total / static_cast<double>(count);
    std::remove(file.c_str());
}
// Manual time reports the per-event mean rather than the whole upload, and five iterations bound
// the run.
BENCHMARK(progressEventWithAThousandJobs)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void runningProgramsWithAThousandProcesses(benchmark::State& state) {
    std::vector<pid_t> children;
    for (int index = 0; index < 1'000; ++index) {
        // Each child only waits for a signal; a fork that fails returns -1 and is not recorded, so
        // fewer than 1,000 children may exist.
        const pid_t child = ::fork();
        if (child == 0) {
            ::pause();
            ::_exit(0);
        }
        if (child > 0) children.push_back(child);
    }
    std::size_t names = 0;
    for (auto _ : state)
        names += runningPrograms().size();
    // Every recorded child is killed and then reaped.
    for (const pid_t child : children) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    // The average number of program names one scan returned.
    state.counters["processes"] = static_cast<double>(names) / static_cast<double>(state.iterations());
}
BENCHMARK(runningProgramsWithAThousandProcesses)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace pylune::bench

int main(int argc, char** argv) {
    // The application object is created before any benchmark, since the model's tasks and waits
    // run on its event loop.
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
