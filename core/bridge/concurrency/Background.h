#pragma once

#include "bridge/concurrency/Completion.h"

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <type_traits>

namespace pylune {

namespace detail {
// Runs `job` on a thread of the application's pool.
void startOnPool(std::function<void()> job);
// Queues the awaiting task's resumption on the main thread; once the application object is
// gone (the application is quitting and waits for its pool) nobody is left to resume.
void resumeOnMainThread(std::function<void()> resume);
} // namespace detail

// Runs `work(token)` on a background thread and waits for it, however long it takes: the
// current task's token is handed to the work, which checks it (thread-safely) where stopping
// early makes sense. The result or the error comes back to the awaiting task through the event
// loop, so `work` must not touch main-thread state. `work` is destroyed on that thread too, so
// that what it holds (a large listing, say) is let go of there.
template <typename Work>
auto runInBackground(Work work) -> QCoro::Task<std::invoke_result_t<Work&, const CancellationToken&>> {
    using Result = std::invoke_result_t<Work&, const CancellationToken&>;
    auto done = Completion<Result>::make();
    detail::startOnPool(
        [done, job = std::make_shared<Work>(std::move(work)), token = TaskContext::current()] {
            try {
                if constexpr (std::is_void_v<Result>) {
                    (*job)(token);
                    detail::resumeOnMainThread([done] { done->succeed(); });
                } else {
                    auto value = std::make_shared<Result>((*job)(token));
                    detail::resumeOnMainThread([done, value] { done->succeed(std::move(*value)); });
                }
            } catch (...) {
                detail::resumeOnMainThread([done, error = std::current_exception()] { done->fail(error); });
            }
        });
    if constexpr (std::is_void_v<Result>)
        co_await *done;
    else
        co_return co_await *done;
}

} // namespace pylune
