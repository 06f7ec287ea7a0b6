// Receiving and decoding a Walk result of 100,000 entries through the client (request line,
// pipe, line framing, the event read with its entries taken straight into a listing, the safety
// checks) beside a bare JSON parse of the same bytes, and what that costs the main thread: the
// longest time any one event (a pipe read, a queued step) held it, through the client alone
// and through the device service. Run by hand:
//   build/bench/PyluneBridgeBench
// It prints the client's time as a multiple of the bare parse, and the longest events, at the
// end. A window repaints every 16 ms; an event longer than that is a frame lost.

#include "EventTiming.h"
#include "WalkListing.h"
#include "bridge/BridgeClient.h"
#include "bridge/ListingLine.h"
#include "bridge/MTPService.h"
#include "bridge/concurrency/CancellableTask.h"
#include "wire/BridgeEvent.h"
#include "wire/LineFraming.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThreadPool>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace pylune::bench {
namespace {

constexpr std::size_t entries = 100'000;

using TimedCore = TimedApplication<QCoreApplication>;

TimedCore& application() {
    return *static_cast<TimedCore*>(QCoreApplication::instance());
}

const std::string& sameBytes() {
    static const std::string line = walkResultLine(UUID::random(), entries);
    return line;
}

// Runs one coroutine to its end on a local event loop.
template <typename Body>
void runToEnd(Body body) {
    QEventLoop loop;
    std::exception_ptr failed;
    auto task = CancellableTask::start([&]() -> QCoro::Task<void> {
        try {
            co_await body();
        } catch (...) {
            failed = std::current_exception();
        }
        loop.quit();
    });
    if (!task.isFinished()) loop.exec();
    if (failed) std::rethrow_exception(failed);
}

void clientListing(benchmark::State& state) {
    MTPService service(std::make_unique<BridgeClient>(PYLUNE_WALK_ENGINE,
                                                      std::vector<std::string>{std::to_string(entries)}));
    std::size_t listed = 0;
    // The launch, and the stand-in building its listing, are not part of what is measured.
    runToEnd([&]() -> QCoro::Task<void> { co_await service.list(1, "/DCIM", true, false); });
    for (auto _ : state) {
        runToEnd([&]() -> QCoro::Task<void> {
            const auto files = co_await service.list(1, "/DCIM", true, false);
            listed = files.size();
        });
        if (listed != entries) throw std::runtime_error("the listing came back short");
    }
    service.transport().stop();
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(sameBytes().size()));
}

// The main thread's longest event over each run of `walk`, which must leave its result in
// `kept`: it is let go of after the timing, as a caller that keeps a listing does.
template <typename Result, typename Walk>
void timeMainThread(benchmark::State& state, Walk walk) {
    double longest = 0, longestCpu = 0;
    std::int64_t events = 0, overFrame = 0;
    for (auto _ : state) {
        Result kept;
        // What the last walk left to the background is done first: each walk is timed alone.
        QThreadPool::globalInstance()->waitForDone();
        application().startTiming();
        runToEnd([&]() -> QCoro::Task<void> { kept = co_await walk(); });
        application().stopTiming();
        longest = std::max(longest, application().longestMilliseconds());
        longestCpu = std::max(longestCpu, application().longestCpuMilliseconds());
        events += application().events();
        overFrame += application().overFrame();
    }
    state.counters["longestEventMs"] = longest;
    state.counters["longestEventCpuMs"] = longestCpu;
    state.counters["eventsPerWalk"] = static_cast<double>(events) / static_cast<double>(state.iterations());
    state.counters["over16msPerWalk"] =
        static_cast<double>(overFrame) / static_cast<double>(state.iterations());
}

void mainThreadClient(benchmark::State& state) {
    BridgeClient client(PYLUNE_WALK_ENGINE, std::vector<std::string>{std::to_string(entries)});
    const auto walk = [&] {
        return client.requestListing(
            "Walk", {{"storageId", JSONValue::integer(1)}, {"fullPath", JSONValue::string("/")}});
    };
    runToEnd([&]() -> QCoro::Task<void> { co_await walk(); });
    timeMainThread<RemoteListing>(state, walk);
    client.stop();
}

void mainThreadService(benchmark::State& state, bool preprocess) {
    std::vector<std::string> arguments{std::to_string(entries)};
    if (preprocess) arguments.emplace_back("preprocess");
    MTPService service(std::make_unique<BridgeClient>(PYLUNE_WALK_ENGINE, std::move(arguments)));
    const auto walk = [&] { return service.list(1, "/DCIM", true, false); };
    runToEnd([&]() -> QCoro::Task<void> { co_await walk(); });
    timeMainThread<RemoteListing>(state, walk);
    service.transport().stop();
}

void bareParse(benchmark::State& state) {
    const std::string& line = sameBytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(nlohmann::json::parse(line));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}

// The client's stages on their own, to show where its time goes: the line read as a JSON tree
// (what a long line that is no listing costs), and as the client reads a listing.
void eventReading(benchmark::State& state) {
    const std::string_view line(sameBytes().data(), sameBytes().size() - 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeLine<BridgeEvent>(line));
}

void listingLine(benchmark::State& state) {
    const std::string_view line(sameBytes().data(), sameBytes().size() - 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeListingLine(line));
}

// Keeps the real time of every run, for the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            seconds[run.run_name.function_name] = run.GetAdjustedRealTime();
            if (const auto found = run.counters.find("longestEventMs"); found != run.counters.end())
                longestEvent[run.run_name.function_name] = {found->second,
                                                            run.counters.at("longestEventCpuMs")};
        }
    }
    std::map<std::string, double> seconds;
    std::map<std::string, std::pair<double, double>> longestEvent; // wall and processor milliseconds
};

} // namespace
} // namespace pylune::bench

int main(int argc, char** argv) {
    using namespace pylune::bench;
    TimedCore application(argc, argv);
    // Five runs each, so that a busy machine shows in all the figures alike.
    using Run = void (*)(benchmark::State&);
    const std::pair<const char*, Run> fiveRuns[] = {
        {"BareJSONParse", bareParse},
        {"ClientListing", clientListing},
        {"MainThread/Client", mainThreadClient},
        {"MainThread/Service", [](benchmark::State& state) { mainThreadService(state, false); }},
        // A preprocess event for each entry first, all at once.
        {"MainThread/ServiceAfterPreprocess",
         [](benchmark::State& state) { mainThreadService(state, true); }}};
    for (const auto& [name, run] : fiveRuns)
        benchmark::RegisterBenchmark(name, run)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
    benchmark::RegisterBenchmark("stage/EventReading", eventReading)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("stage/ListingLine", listingLine)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto bare = reporter.seconds.find("BareJSONParse");
    const auto client = reporter.seconds.find("ClientListing");
    if (bare != reporter.seconds.end() && client != reporter.seconds.end())
        std::cout << "Client listing of " << entries << " entries: " << client->second / bare->second
                  << " × a bare JSON parse of the same " << sameBytes().size() << " bytes\n";
    for (const auto& [name, longest] : reporter.longestEvent)
        std::cout << name << ": the longest event held the main thread " << longest.first << " ms, "
                  << longest.second << " ms of its processor time (a frame is "
                  << TimedCore::frameMilliseconds << " ms)\n";
    benchmark::Shutdown();
    return 0;
}
