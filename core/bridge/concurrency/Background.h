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
} // namespace detail

// Runs `work(token)` on a background thread and waits for it, however long it takes: the
// current task's token is handed to the work, which checks it (thread-safely) where stopping
// early makes sense. The result or the error comes back to the awaiting task through the event
// loop, so `work` must not touch main-thread state.
template <typename Work>
auto runInBackground(Work work) -> QCoro::Task<std::invoke_result_t<Work&, const CancellationToken&>> {
    using Result = std::invoke_result_t<Work&, const CancellationToken&>;
    auto done = Completion<Result>::make();
    auto job = std::make_shared<Work>(std::move(work));
    detail::startOnPool([done, job, token = TaskContext::current()] {
        try {
            if constexpr (std::is_void_v<Result>) {
                (*job)(token);
                MainThread::post([done] { done->succeed(); });
            } else {
                auto value = std::make_shared<Result>((*job)(token));
                MainThread::post([done, value] { done->succeed(std::move(*value)); });
            }
        } catch (...) {
            MainThread::post([done, error = std::current_exception()] { done->fail(error); });
        }
    });
    if constexpr (std::is_void_v<Result>)
        co_await *done;
    else
        co_return co_await *done;
}

} // namespace pylune
