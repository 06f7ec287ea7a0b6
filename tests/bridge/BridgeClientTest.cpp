#include "bridge/BridgeClient.h"

#include "bridge/concurrency/CancellableTask.h"
#include "bridge/concurrency/Completion.h"
#include "bridge/concurrency/MainThread.h"
#include "bridge/process/ChildReaper.h"
#include "error/MTPError.h"
#include "harness/EngineFixture.h"
#include "harness/EventLoop.h"
#include "harness/Outcome.h"

#include <QThreadPool>
#include <cerrno>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>

namespace pylune {
namespace {

using namespace testing;

constexpr const char* walk = "Walk";
constexpr const char* makeDirectory = "MakeDirectory";

const Outcome timedOut = Outcome::error("Timeout", "The operation timed out.");
const Outcome overLimit =
    Outcome::error("ErrorGeneral", "The device response exceeded the 64 MB safety limit.");
const Outcome stoppedByUser = Outcome::error("Cancelled", "Stopped by user.");
const Outcome yes = Outcome::value(JSONValue::boolean(true));

// What a scripted engine does to one request, and what the waiting caller and the engine host
// are left with.
struct Scenario {
    const char* behaviour;
    const char* operation;
    Outcome expected;
    bool engineKept;    // the engine host still runs for the next request
    int events;         // intermediate events handed to the caller; -1: some
    const char* phase;  // the phase of those events
    bool timed = false; // about the deadlines: run with the quick ones, else with the real ones
};

void PrintTo(const Scenario& scenario, std::ostream* out) {
    *out << scenario.behaviour << " " << scenario.operation;
}

class Scripted : public EngineFixture, public ::testing::WithParamInterface<Scenario> {};

TEST_P(Scripted, EndsTheRequestAsTheEngineHostBehaves) {
    const Scenario& scenario = GetParam();
    auto client = running(scenario.behaviour, scenario.timed ? quick : BridgeTiming{});
    std::vector<std::string> phases;
    const Outcome actual = outcomeOf(client->request(
        scenario.operation, {}, [&](const BridgeEvent& received) { phases.push_back(received.phase); }));
    EXPECT_TRUE(scenario.expected.matches(actual)) << actual;

    ASSERT_EQ(launches().size(), 1u);
    const pid_t engine = launches()[0];
    if (scenario.engineKept)
        EXPECT_TRUE(isOurChild(engine));
    else
        EXPECT_TRUE(runUntil([&] { return !isOurChild(engine); })) << "the engine host was not stopped";

    if (scenario.events >= 0)
        EXPECT_EQ(phases.size(), static_cast<std::size_t>(scenario.events));
    else
        EXPECT_GE(phases.size(), 2u);
    for (const auto& phase : phases)
        EXPECT_EQ(phase, scenario.phase);
    client->stop();
}

INSTANTIATE_TEST_SUITE_P(
    Behaviours, Scripted,
    ::testing::Values(
        Scenario{"malformed", walk, Outcome::ofKind("JSONError"), false, 0, ""},
        Scenario{"empty-line", walk, Outcome::ofKind("JSONError"), false, 0, ""},
        Scenario{"other-id", walk, Outcome::value(JSONValue::string("mine")), true, 0, ""},
        Scenario{"intermediate-error", "DownloadFiles",
                 Outcome::error("Protocol", "The phone sent a malformed container."), false, 0, ""},
        Scenario{"done-error", "RenameFile", Outcome::error("NotFound", "“/DCIM/a.jpg” no longer exists."),
                 true, 0, ""},
        Scenario{"flood", walk, overLimit, false, 0, ""},
        Scenario{"limit-exact", walk, overLimit, false, 0, ""},
        Scenario{"limit-under", walk, yes, true, 0, ""},
        Scenario{"exit-74", walk, Outcome::error("Disconnected", "The USB helper exited (74)."), false, 0,
                 ""},
        Scenario{"killed", walk, Outcome::error("Disconnected", "The USB helper exited (9)."), false, 0, ""},
        Scenario{"done-then-exit", walk, yes, false, 0, ""},
        Scenario{"hang", makeDirectory, timedOut, false, 0, "", true},
        Scenario{"stubborn", makeDirectory, timedOut, false, 0, "", true},
        // 8 s of silence: past the short deadline, within the long one.
        Scenario{"pause", walk, yes, true, 0, "", true},
        Scenario{"pause", "UploadFiles", yes, true, 0, "", true},
        Scenario{"pause", "DownloadFiles", yes, true, 0, "", true},
        Scenario{"pause", "GetFilesList", yes, true, 0, "", true},
        Scenario{"pause", makeDirectory, timedOut, false, 0, "", true},
        Scenario{"pause", "FetchStorages", timedOut, false, 0, "", true},
        Scenario{"pause", "walk", timedOut, false, 0, "", true},
        Scenario{"pause", "WalkTree", timedOut, false, 0, "", true},
        // A new position every 100 ms for 8 s keeps a short operation alive.
        Scenario{"keep-alive-progress", makeDirectory, yes, true, 80, "progress", true},
        Scenario{"keep-alive-preprocess", makeDirectory, yes, true, 80, "preprocess", true},
        // Events that bring no new position are silence.
        Scenario{"repeat-progress", makeDirectory, timedOut, false, -1, "progress", true},
        Scenario{"chatter", makeDirectory, timedOut, false, -1, "note", true}));

// Lines of a megabyte and more are read in the background, with the same outcomes.
INSTANTIATE_TEST_SUITE_P(
    LongLines, Scripted,
    ::testing::Values(Scenario{"long-malformed", walk, Outcome::ofKind("JSONError"), false, 0, ""},
                      // The end of the engine host waits for the line it sent before it.
                      Scenario{"long-then-exit", walk,
                               Outcome::error("Disconnected", "The USB helper exited (74)."), false, 1,
                               "progress"}));

class Client : public EngineFixture {};

TEST_F(Client, HandsOverEventsSplitOrSharingAChunkInOrder) {
    auto client = scripted("split");
    std::vector<BridgeEvent> events;
    const auto outcome =
        outcomeOf(client->request(walk, {}, [&](const BridgeEvent& e) { events.push_back(e); }));
    EXPECT_EQ(outcome.detail, R"("split")");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].phase, "progress");
    EXPECT_EQ(events[0].result.data->find("fullPath")->asString(), "/a");
    EXPECT_EQ(events[1].phase, "preprocess");
    EXPECT_EQ(events[0].id, events[1].id);
    EXPECT_EQ(events[0].id, requests().at(0).id);
}

TEST_F(Client, HandsOverLongLinesInOrderWithTheEventsAroundThem) {
    auto client = scripted("long-lines", roomy);
    for (int request = 0; request < 2; ++request) {
        SCOPED_TRACE(request);
        std::vector<std::pair<std::string, std::string>> events; // phase, path
        std::size_t padding = 0;
        const auto answer = settle(client->request(walk, {}, [&](const BridgeEvent& e) {
            events.emplace_back(e.phase, e.result.data->find("fullPath")->asString());
            if (const auto found = e.result.data->find("padding")) padding = found->asString().size();
        }));
        ASSERT_TRUE(answer.value) << answer.outcome.kind << " " << answer.outcome.code;
        EXPECT_EQ(*answer.value->find("answer"), JSONValue::string("long"));
        EXPECT_EQ(events, (std::vector<std::pair<std::string, std::string>>{
                              {"progress", "/a"}, {"progress", "/long"}, {"preprocess", "/b"}}));
        EXPECT_EQ(padding, 1'500'000u);
    }
    EXPECT_EQ(launches().size(), 1u);
}

TEST_F(Client, ALongLineStillBeingReadWhenTheClientStopsIsDropped) {
    // The task is cancelled, or the client destroyed, on the first long event; the second one
    // has arrived by then and is being read.
    for (const bool destroyed : {false, true}) {
        SCOPED_TRACE(destroyed ? "destroyed" : "cancelled");
        auto client = scripted("long-twice", roomy);
        std::vector<std::string> paths;
        std::optional<Outcome> outcome;
        CancellableTask running;
        running = CancellableTask::start([&]() -> QCoro::Task<void> {
            outcome = co_await awaitOutcome(client->request(walk, {}, [&](const BridgeEvent& e) {
                paths.push_back(e.result.data->find("fullPath")->asString());
                if (destroyed)
                    MainThread::post([&] { client.reset(); });
                else
                    running.cancel();
            }));
        });
        ASSERT_TRUE(runUntil([&] { return running.isFinished(); }));
        EXPECT_TRUE(stoppedByUser.matches(*outcome)) << *outcome;
        // Whatever was still being read comes back, and goes nowhere.
        QThreadPool::globalInstance()->waitForDone();
        drainEvents();
        EXPECT_EQ(paths, std::vector<std::string>{"/first"});
        EXPECT_TRUE(runUntil([&] { return !isOurChild(launches().back()); }));
    }
}

// Far more than a pipe holds, so the line reaches the engine host in many writes.
const std::string longerThanAPipe(1 << 20, 'p');

TEST_F(Client, WritesTheRequestAsOneLineAndReusesTheEngineHostUntilStopped) {
    auto client = scripted("echo");
    const JSONValue::Object arguments{{"fullPath", JSONValue::string("/a\nb")},
                                      {"storageId", JSONValue::integer(65537)},
                                      {"padding", JSONValue::string(longerThanAPipe)}};
    const auto first = settle(client->request(makeDirectory, arguments));
    const auto second = settle(client->request("FetchStorages", {}));
    ASSERT_TRUE(first.value && second.value) << first.outcome << second.outcome;
    EXPECT_EQ(*first.value->find("operation"), JSONValue::string(makeDirectory));
    EXPECT_EQ(*first.value->find("arguments"), JSONValue::object(arguments));
    EXPECT_EQ(*second.value->find("pid"), *first.value->find("pid"));
    EXPECT_EQ(launches().size(), 1u);
    ASSERT_EQ(requests().size(), 2u);
    EXPECT_NE(requests()[0].id, requests()[1].id);

    // stop() with nothing pending ends the engine host; the next request launches another.
    client->stop();
    EXPECT_TRUE(runUntil([&] { return !isOurChild(launches()[0]); }));
    const auto third = settle(client->request("FetchStorages", {}));
    ASSERT_TRUE(third.value);
    EXPECT_NE(*third.value->find("pid"), *first.value->find("pid"));
    EXPECT_EQ(launches().size(), 2u);
}

TEST_F(Client, ANewEngineHostIsNotDisturbedByTheOneStoppedBeforeIt) {
    auto client = scripted("echo");
    client->stop(); // nothing to stop yet
    const auto first = settle(client->request(walk, {}));
    client->stop();
    // Launched while the old engine host is still ending; its end must not reach the new one.
    const auto second = settle(client->request(walk, {}));
    ASSERT_TRUE(first.value && second.value) << first.outcome << second.outcome;
    EXPECT_NE(*first.value->find("pid"), *second.value->find("pid"));
    ASSERT_TRUE(runUntil([&] { return !isOurChild(launches()[0]); }));
    drainEvents();
    const auto third = settle(client->request(walk, {}));
    ASSERT_TRUE(third.value) << third.outcome;
    EXPECT_EQ(*third.value->find("pid"), *second.value->find("pid"));
}

// A stopped engine host holds the phone's interface until it has ended; the next one must not
// come before that, or it finds the phone in use.
const Outcome phoneInUse =
    Outcome::error("ErrorDeviceSetup", "The USB interface is in use by another application.");
const Outcome aPhone = Outcome::ofKind("value");

TEST_F(Client, AStoppedEngineHostHoldsThePhoneUntilWaitedForOrKilled) {
    // This one lets go only when it is killed, at the kill deadline: far enough off that a fresh
    // engine host, whose launch a busy machine may take many seconds for, still finds the phone
    // held.
    auto client = scripted("claim-stubborn", {.killGrace = 30'000ms});
    EXPECT_TRUE(aPhone.matches(outcomeOf(client->request("Initialize", {}))));
    client->stop();
    const auto atOnce = outcomeOf(client->request("Initialize", {}));
    EXPECT_TRUE(phoneInUse.matches(atOnce)) << "without waiting: " << atOnce;
    client->stop();
    settle(client->waitUntilStopped());
    ASSERT_EQ(launches().size(), 2u);
    EXPECT_FALSE(isOurChild(launches()[0]));
    EXPECT_FALSE(isOurChild(launches()[1])) << "the engine host stopped last has been collected";
    const auto waited = outcomeOf(client->request("Initialize", {}));
    EXPECT_TRUE(aPhone.matches(waited)) << waited;
    client->stop(); // it would outlive the end of its input
}

TEST_F(Client, WaitingUntilStoppedEndsWhenTheEngineHostHasLetGo) {
    // This one lets go 0.3 s after SIGTERM, well before its kill deadline.
    auto client = scripted("claim", {.killGrace = 30'000ms});
    settle(client->waitUntilStopped()); // nothing was stopped: at once
    EXPECT_TRUE(aPhone.matches(outcomeOf(client->request("Initialize", {}))));
    client->stop();
    client->stop(); // nothing more to stop: the first one is still waited for
    const auto waited = settle(client->waitUntilStopped(), 20s);
    ASSERT_TRUE(waited.finished) << "the wait ends with the engine host, not at its deadline";
    EXPECT_FALSE(isOurChild(launches()[0]));
    EXPECT_TRUE(aPhone.matches(outcomeOf(client->request("Initialize", {}))));
    settle(client->waitUntilStopped()); // collected already: at once
}

TEST_F(Client, LaunchesAFreshEngineHostAfterTheOldOneExited) {
    auto client = scripted("done-then-exit");
    EXPECT_TRUE(yes.matches(outcomeOf(client->request(walk, {}))));
    ASSERT_TRUE(runUntil([&] { return !isOurChild(launches()[0]); }));
    EXPECT_TRUE(yes.matches(outcomeOf(client->request(walk, {}))));
    EXPECT_EQ(launches().size(), 2u);
}

TEST_F(Client, RefusesASecondRequestWithoutDisturbingTheFirst) {
    auto client = scripted("pause");
    std::optional<Outcome> first;
    auto running = CancellableTask::start(
        [&]() -> QCoro::Task<void> { first = co_await awaitOutcome(client->request(walk, {})); });
    // The task above is suspended in its request; this one arrives while it waits.
    EXPECT_TRUE(Outcome::error("ErrorGeneral", "Another device operation is still running.")
                    .matches(outcomeOf(client->request(walk, {}))));
    ASSERT_TRUE(runUntil([&] { return running.isFinished(); }));
    EXPECT_TRUE(yes.matches(*first)) << *first;
    EXPECT_EQ(requests().size(), 1u);
}

TEST_F(Client, ThrowsALaunchFailureUnchangedAndTriesAgainNextTime) {
    auto client = EngineFixture::client(folder / "missing-engine", {});
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto outcome = outcomeOf(client->request(walk, {}));
        EXPECT_TRUE(Outcome::systemError(ENOENT).matches(outcome)) << outcome;
        EXPECT_NE(outcome.detail.find("Couldn’t launch “"), std::string::npos) << outcome.detail;
    }
}

TEST_F(Client, ARequestThatCannotBeWrittenSendsNothingAndKeepsTheEngineHost) {
    auto client = scripted("echo");
    const auto unwritable =
        outcomeOf(client->request(makeDirectory, {{"size", JSONValue::number(std::nan(""))}}));
    EXPECT_EQ(unwritable.kind, "JSONError");
    EXPECT_TRUE(requests().empty());
    const auto next = settle(client->request(makeDirectory, {}));
    ASSERT_TRUE(next.value) << next.outcome;
    EXPECT_EQ(launches().size(), 1u);
}

TEST_F(Client, AFailedWriteStopsTheEngineHost) {
    auto client = scripted("close-input");
    EXPECT_TRUE(yes.matches(outcomeOf(client->request(walk, {}))));
    EXPECT_TRUE(Outcome::systemError(EPIPE).matches(outcomeOf(client->request(walk, {}))));
    EXPECT_TRUE(runUntil([&] { return !isOurChild(launches()[0]); }));
}

TEST_F(Client, AnEngineHostThatStopsReadingTimesOutWithoutBlockingTheMainThread) {
    auto client = running("deaf", quick);
    const auto outcome =
        outcomeOf(client->request(makeDirectory, {{"padding", JSONValue::string(longerThanAPipe)}}));
    EXPECT_TRUE(timedOut.matches(outcome)) << outcome;
    EXPECT_TRUE(runUntil([&] { return !isOurChild(launches()[0]); }));
}

TEST_F(Client, DestroyingTheClientLetsTheEngineHostEndAtTheEndOfItsInput) {
    auto client = scripted("echo");
    ASSERT_TRUE(settle(client->request(walk, {})).value);
    client.reset();
    // The echo engine only ends when its input does; the reaper collects it.
    EXPECT_TRUE(runUntil([&] { return !isOurChild(launches()[0]); }));
}

TEST_F(Client, DestroyingTheClientFailsTheRequestStillWaiting) {
    auto client = scripted("hang");
    std::optional<Outcome> outcome;
    auto running = CancellableTask::start(
        [&]() -> QCoro::Task<void> { outcome = co_await awaitOutcome(client->request(walk, {})); });
    client.reset();
    ASSERT_TRUE(runUntil([&] { return running.isFinished(); }));
    EXPECT_TRUE(stoppedByUser.matches(*outcome)) << *outcome;
}

// Cancellation of the caller's task.

TEST_F(Client, ARequestOfAnAlreadyCancelledTaskStartsNothing) {
    auto client = scripted("echo");
    std::optional<Outcome> outcome;
    auto gate = Completion<void>::make();
    auto running = CancellableTask::start([&]() -> QCoro::Task<void> {
        co_await *gate;
        outcome = co_await awaitOutcome(client->request(walk, {}));
    });
    running.cancel();
    gate->succeed();
    ASSERT_TRUE(runUntil([&] { return running.isFinished(); }));
    EXPECT_TRUE(Outcome::ofKind("CancellationError").matches(*outcome)) << *outcome;
    EXPECT_TRUE(launches().empty());
}

TEST_F(Client, CancellingTheWaitingTaskStopsTheEngineHostFromAnyThread) {
    for (const bool fromAnotherThread : {false, true}) {
        SCOPED_TRACE(fromAnotherThread ? "cancelled on another thread" : "cancelled on the main thread");
        auto client = scripted("hang");
        std::optional<Outcome> outcome;
        auto running = CancellableTask::start(
            [&]() -> QCoro::Task<void> { outcome = co_await awaitOutcome(client->request(walk, {})); });
        // Cancelled once the engine host holds the request.
        ASSERT_TRUE(runUntil([&] { return requests().size() == (fromAnotherThread ? 2u : 1u); }));
        if (fromAnotherThread)
            std::thread([&running] { running.cancel(); }).join();
        else
            running.cancel();
        ASSERT_TRUE(runUntil([&] { return running.isFinished(); }));
        EXPECT_TRUE(stoppedByUser.matches(*outcome)) << *outcome;
        EXPECT_TRUE(runUntil([&] { return !isOurChild(launches().back()); }));
    }
}

TEST_F(Client, ACallerThatStopsSeesItsOwnChangesBeforeTheWaiterResumes) {
    auto client = scripted("hang");
    int stage = 0;
    int stageSeenByWaiter = -1;
    auto running = CancellableTask::start([&]() -> QCoro::Task<void> {
        const auto outcome = co_await awaitOutcome(client->request(walk, {}));
        EXPECT_TRUE(stoppedByUser.matches(outcome)) << outcome;
        stageSeenByWaiter = stage;
    });
    stage = 1;
    client->stop();
    EXPECT_EQ(stageSeenByWaiter, -1) << "the waiter ran inside stop()";
    stage = 2;
    ASSERT_TRUE(runUntil([&] { return running.isFinished(); }));
    EXPECT_EQ(stageSeenByWaiter, 2);
}

} // namespace
} // namespace pylune
