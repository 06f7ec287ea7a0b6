/*
 * Tests the concurrency helpers: one-shot completions, the per-task cancellation context, sleeps,
 * background work, main-thread cancellation handlers and detached tasks. Each test starts
 * coroutines with CancellableTask::start and drives the Qt event loop with runUntil or drainEvents
 * until they finish. It then checks the value or error that reached the awaiting coroutine, and on
 * which thread and at what moment it resumed. Cancellation is requested both from the main thread
 * and from a separate std::thread, before a task reaches its wait and while it is already waiting.
 */
#include "bridge/concurrency/Concurrency.h"

#include "error/MTPError.h"
#include "harness/EventLoop.h"
#include "harness/Outcome.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <thread>

namespace pylune {
namespace {

using namespace testing;

// Compares the calling thread with the thread owning the application object, which these tests
// take as the main thread; it needs a live QCoreApplication.
bool onMainThread() {
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

TEST(Completion, ResumesItsWaiterThroughTheEventLoopOnlyOnce) {
    auto completion = Completion<int>::make();
    int seen = 0;
    auto task = CancellableTask::start([&]() -> QCoro::Task<void> { seen = co_await *completion; });
    EXPECT_TRUE(completion->succeed(7));
    // A still-zero value shows the waiter is resumed later through the event loop, not
    // synchronously inside succeed().
    EXPECT_EQ(seen, 0) << "resumed inside succeed()";
    // The completion is already settled, so fail() returns false and the earlier value 7 is what
    // the waiter sees.
    EXPECT_FALSE(completion->fail(std::make_exception_ptr(MTPError("Timeout", "late"))));
    ASSERT_TRUE(runUntil([&] { return task.isFinished(); }));
    EXPECT_EQ(seen, 7);
}

TEST(Completion, GivesItsErrorToTheWaiter) {
    auto completion = Completion<void>::make();
    completion->fail(std::make_exception_ptr(MTPError("Disconnected", "gone")));
    // The completion fails before anyone awaits it; the stored error still reaches the later
    // waiter. The shared pointer is a coroutine parameter, so the frame holds its own copy.
    const auto outcome = outcomeOf([](auto done) -> QCoro::Task<void> { co_await *done; }(completion));
    EXPECT_TRUE(Outcome::error("Disconnected", "gone").matches(outcome)) << outcome;
}

// Each task sees its own flag after every kind of suspension, and code outside any task
// sees none.
TEST(TaskContext, FollowsEachTaskAcrossItsSuspensions) {
    struct Observed {
        std::vector<bool> cancelled;
    };
    // Records the task's flag at four points: after a completion, after a sleep, inside background
    // work through its token, and after resuming from that work. Wrapping sleepFor in awaitOutcome
    // keeps a cancelled sleep's error from ending the body, so all four entries get recorded.
    auto body = [](std::shared_ptr<Completion<void>> gate, Observed* observed) -> QCoro::Task<void> {
        co_await *gate;
        observed->cancelled.push_back(TaskContext::current().isCancelled());
        co_await awaitOutcome(sleepFor(1ms));
        observed->cancelled.push_back(TaskContext::current().isCancelled());
        const bool seenByWork =
            co_await runInBackground([](const CancellationToken& token) { return token.isCancelled(); });
        observed->cancelled.push_back(seenByWork);
        observed->cancelled.push_back(TaskContext::current().isCancelled());
    };
    Observed first;
    Observed second;
    auto firstGate = Completion<void>::make();
    auto secondGate = Completion<void>::make();
    // Both tasks run the same body, but only the first is cancelled, before its gate opens. All
    // four of its readings are true and all four of the other's are false, so the flag follows the
    // task, not the thread.
    auto cancelled = CancellableTask::start([&] { return body(firstGate, &first); });
    auto untouched = CancellableTask::start([&] { return body(secondGate, &second); });
    EXPECT_FALSE(TaskContext::current().isCancelled());
    cancelled.cancel();
    firstGate->succeed();
    secondGate->succeed();
    ASSERT_TRUE(runUntil([&] { return cancelled.isFinished() && untouched.isFinished(); }));
    EXPECT_EQ(first.cancelled, (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(second.cancelled, (std::vector<bool>{false, false, false, false}));
    EXPECT_FALSE(TaskContext::current().isCancelled());
}

TEST(Sleep, EndsWithACancellationErrorAsSoonAsItsTaskIsCancelled) {
    std::optional<Outcome> outcome;
    // Cancelled from another thread during an hour-long sleep; finishing within 10 s shows
    // cancellation wakes the sleep instead of waiting it out.
    auto task = CancellableTask::start(
        [&]() -> QCoro::Task<void> { outcome = co_await awaitOutcome(sleepFor(std::chrono::hours(1))); });
    std::thread([&task] { task.cancel(); }).join();
    ASSERT_TRUE(runUntil([&] { return task.isFinished(); }, 10s));
    EXPECT_TRUE(Outcome::ofKind("CancellationError").matches(*outcome)) << *outcome;

    // Already cancelled: no sleep at all.
    auto gate = Completion<void>::make();
    // Cancelled before its gate opens, so the sleep is reached with the task already cancelled.
    auto late = CancellableTask::start([&]() -> QCoro::Task<void> {
        co_await *gate;
        outcome = co_await awaitOutcome(sleepFor(std::chrono::hours(1)));
    });
    late.cancel();
    gate->succeed();
    ASSERT_TRUE(runUntil([&] { return late.isFinished(); }, 10s));
    EXPECT_TRUE(Outcome::ofKind("CancellationError").matches(*outcome)) << *outcome;
}

TEST(Background, RunsOffTheMainThreadAndHandsBackItsResultOrError) {
    std::optional<bool> workOnMainThread;
    std::optional<bool> resumedOnMainThread;
    // The work records false for the main thread, and the code after the co_await records true, so
    // the waiter is resumed back on the main thread.
    const auto result = settle([&]() -> QCoro::Task<int> {
        const int value = co_await runInBackground([&](const CancellationToken&) {
            workOnMainThread = onMainThread();
            return 42;
        });
        resumedOnMainThread = onMainThread();
        co_return value;
    }());
    EXPECT_EQ(result.value, 42);
    EXPECT_EQ(workOnMainThread, false);
    EXPECT_EQ(resumedOnMainThread, true);

    // An exception thrown inside the work reaches the awaiter with its kind and message unchanged.
    const auto failed = outcomeOf(
        runInBackground([](const CancellationToken&) -> int { throw MTPError("Collision", "a.jpg"); }));
    EXPECT_TRUE(Outcome::error("Collision", "a.jpg").matches(failed)) << failed;
}

TEST(Background, SeesItsTaskCancelledAndIsAwaitedToItsEnd) {
    std::atomic<bool> workEnded = false;
    std::optional<bool> sawCancellation;
    std::optional<bool> endedBeforeTheWaiterResumed;
    auto task = CancellableTask::start([&]() -> QCoro::Task<void> {
        // The work polls its token for at most 10'000 steps of 1 ms, then lingers 20 ms. The
        // waiter resuming only after workEnded is set shows cancellation does not abandon running
        // work. The work's own return value comes back, not a cancellation error.
        sawCancellation = co_await runInBackground([&](const CancellationToken& token) {
            for (int wait = 0; wait < 10'000 && !token.isCancelled(); ++wait)
                std::this_thread::sleep_for(1ms);
            std::this_thread::sleep_for(20ms); // winding down after the flag was seen
            workEnded = true;
            return token.isCancelled();
        });
        endedBeforeTheWaiterResumed = workEnded.load();
    });
    task.cancel();
    ASSERT_TRUE(runUntil([&] { return task.isFinished(); }, 20s));
    EXPECT_EQ(sawCancellation, true);
    EXPECT_EQ(endedBeforeTheWaiterResumed, true);
}

// Set by a post routine, which Qt runs while the application object is being destroyed; the
// background work waits for it so that it ends during shutdown.
std::atomic<bool> applicationEnding = false;

// An application that quits waits for its pool after its application object is gone: work
// that ends then has nobody to resume, and the program ends normally.
TEST(BackgroundDeathTest, WorkThatEndsAsTheApplicationQuitsGoesNowhere) {
    // The threadsafe style runs the death test in a fresh execution of the binary, so the child
    // does not inherit this process's threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            qAddPostRoutine([] { applicationEnding = true; });
            auto task = CancellableTask::start([]() -> QCoro::Task<void> {
                // Spins until the post routines have run, then sleeps 50 ms more so it returns
                // after the application object is gone. Exit code 0 shows that returning with no
                // one left to resume ends nothing abnormally.
                co_await runInBackground([](const CancellationToken&) {
                    while (!applicationEnding)
                        std::this_thread::sleep_for(1ms);
                    // The application object is gone a moment after its post routines.
                    std::this_thread::sleep_for(50ms);
                    return 1;
                });
            });
            delete QCoreApplication::instance();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(CancellationHandler, QueuesItsWorkOnTheMainThreadWhileTheContextLives) {
    CancellationSource source;
    auto context = std::make_unique<QObject>();
    std::optional<bool> ranOnMainThread;
    // Cancelling from a std::thread only queues the handler; it runs on the main thread at a later
    // pass of the event loop.
    auto registration =
        onCancelOnMainThread(source.token(), context.get(), [&] { ranOnMainThread = onMainThread(); });
    std::thread([&source] { source.cancel(); }).join();
    EXPECT_FALSE(ranOnMainThread.has_value()) << "ran before the event loop";
    ASSERT_TRUE(runUntil([&] { return ranOnMainThread.has_value(); }));
    EXPECT_TRUE(*ranOnMainThread);

    // The context goes before the queued work runs: nothing runs.
    CancellationSource other;
    bool ran = false;
    auto dropped = onCancelOnMainThread(other.token(), context.get(), [&] { ran = true; });
    other.cancel();
    // The context is destroyed after cancel() queued the handler but before the loop delivers it,
    // so the handler is dropped.
    context.reset();
    drainEvents();
    EXPECT_FALSE(ran);

    // A withdrawn handler is not called at all.
    CancellationSource third;
    {
        // The registration ends with this block, before cancel(); with a null context only the
        // withdrawal keeps the handler from running.
        auto withdrawn = onCancelOnMainThread(third.token(), nullptr, [&] { ran = true; });
    }
    third.cancel();
    drainEvents();
    EXPECT_FALSE(ran);
}

TEST(CancellableTask, RunsOnWhenItsHandleIsDroppedAndEndsOnAnEscapingError) {
    auto gate = Completion<void>::make();
    bool ended = false;
    // The handle is discarded, yet the task still runs once the gate opens. Its thrown MTPError
    // ends the task without reaching the test, and drainEvents lets whatever follows run out.
    CancellableTask::start([&, gate]() -> QCoro::Task<void> {
        co_await *gate;
        ended = true;
        throw MTPError("ErrorGeneral", "nobody listens");
    });
    gate->succeed();
    ASSERT_TRUE(runUntil([&] { return ended; }));
    drainEvents();
}

} // namespace
} // namespace pylune
