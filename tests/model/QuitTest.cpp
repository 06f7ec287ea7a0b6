// Background work that ends after the application object is gone, as when the program quits
// during a manifest walk or a publish: its answer is dropped, the program does not abort.

#include "bridge/concurrency/Background.h"
#include "bridge/concurrency/CancellableTask.h"

#include <QCoreApplication>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace pylune {
namespace {

using namespace std::chrono_literals;

TEST(Quit, BackgroundWorkThatOutlivesTheApplicationIsDropped) {
    std::atomic<bool> workEnded = false;
    bool resumed = false;
    {
        int argc = 1;
        char name[] = "quit-test";
        char* argv[] = {name, nullptr};
        QCoreApplication application(argc, argv);
        CancellableTask::start([&]() -> QCoro::Task<void> {
            co_await runInBackground([&](const CancellationToken&) {
                std::this_thread::sleep_for(300ms);
                workEnded = true;
            });
            resumed = true;
        });
    } // the application object goes while the work runs, and waits for its pool to finish
    EXPECT_TRUE(workEnded);
    EXPECT_FALSE(resumed) << "no event loop is left to resume it";
}

} // namespace
} // namespace pylune
