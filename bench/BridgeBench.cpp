// Receiving and decoding a Walk result of 100,000 entries through the client (request line,
// pipe, line framing, event and envelope reading, the listing's records and safety checks)
// beside a bare JSON parse of the same bytes. Run by hand:
//   build/bench/PyluneBridgeBench
// It prints the client's time as a multiple of the bare parse at the end.

#include "WalkListing.h"
#include "bridge/BridgeClient.h"
#include "bridge/MTPService.h"
#include "bridge/concurrency/CancellableTask.h"
#include "wire/BridgeEvent.h"
#include "wire/LineFraming.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <benchmark/benchmark.h>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace pylune::bench {
namespace {

constexpr std::size_t entries = 100'000;

const std::string& sameBytes() {
    static const std::string line = walkResultLine(UUID::random(), entries);
    return line;
}

// Runs one coroutine to its end on a local event loop.
template <typename Body>
void runToEnd(Body body) {
    QEventLoop loop;
    auto task = CancellableTask::start([&]() -> QCoro::Task<void> {
        co_await body();
        loop.quit();
    });
    if (!task.isFinished()) loop.exec();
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

void bareParse(benchmark::State& state) {
    const std::string& line = sameBytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(nlohmann::json::parse(line));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}

// The client's stages on their own, to show where its time goes.
void eventReading(benchmark::State& state) {
    const std::string_view line(sameBytes().data(), sameBytes().size() - 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeLine<BridgeEvent>(line));
}

void listingDecode(benchmark::State& state) {
    const auto data = decodeLine<BridgeEvent>(std::string_view(sameBytes()).substr(0, sameBytes().size() - 1))
                          .result.checked();
    for (auto _ : state)
        benchmark::DoNotOptimize(data.decode<std::vector<RemoteFile>>());
}

// Keeps the real time of every run, for the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            seconds[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> seconds;
};

} // namespace
} // namespace pylune::bench

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    using namespace pylune::bench;
    // Five runs each, so that a busy machine shows in both figures alike.
    benchmark::RegisterBenchmark("BareJSONParse", bareParse)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(5);
    benchmark::RegisterBenchmark("ClientListing", clientListing)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(5);
    benchmark::RegisterBenchmark("stage/EventReading", eventReading)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("stage/ListingDecode", listingDecode)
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
    benchmark::Shutdown();
    return 0;
}
