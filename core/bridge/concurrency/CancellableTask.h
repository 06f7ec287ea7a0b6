#pragma once

#include "bridge/concurrency/TaskContext.h"

#include <QCoro/QCoroTask>
#include <concepts>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace pylune {

// The handle of a task on the main thread with a cancellation flag of its own: what the
// model keeps as its current operation. Dropping the handle neither cancels nor ends the task.
class CancellableTask {
public:
    CancellableTask() = default;

    // Runs `body` at once, up to its first suspension, as a new task: its token is current
    // whenever the body runs. The body handles its own failures; an error escaping it ends the
    // task and goes nowhere.
    template <typename Body>
    requires std::same_as<std::invoke_result_t<Body&>, QCoro::Task<void>>
    static CancellableTask start(Body body) {
        return start(std::move(body), [](const CancellableTask&) {});
    }

    // The same, handing the task to `keep` before its first step runs: what the body does
    // synchronously, or calls that reach back to the keeper, already find the task kept.
    template <typename Body, typename Keep>
    requires std::same_as<std::invoke_result_t<Body&>, QCoro::Task<void>>
    static CancellableTask start(Body body, Keep&& keep) {
        auto state = std::make_shared<State>();
        CancellableTask task(state);
        keep(task);
        const TaskContext::Scope scope(state->source.token());
        [[maybe_unused]] auto detached = drive(std::move(body), state);
        return task;
    }

    // Raises the task's cancellation flag; callable from any thread.
    void cancel() const;
    bool isCancelled() const;
    // The body has returned (main thread).
    bool isFinished() const;
    CancellationToken token() const;
    // Both handles are of the one task.
    bool isSameTask(const CancellableTask& other) const { return state_ == other.state_; }

    // Runs `work` on the main thread once the body has returned; at once when it already has.
    void whenFinished(std::function<void()> work) const;
    // Waits until the body has returned, for "cancel, then wait until it has ended". The waiter
    // keeps its own task's token; cancelling the waiter does not cut the wait short.
    QCoro::Task<void> finished() const;

private:
    struct State {
        CancellationSource source;
        bool finished = false;
        std::vector<std::function<void()>> onFinish;
    };

    static QCoro::Task<void> waitForEnd(CancellableTask task);

    explicit CancellableTask(std::shared_ptr<State> state)
        : state_(std::move(state)) {}

    // The coroutine owns the body, so a lambda's captures live as long as the task.
    template <typename Body>
    static QCoro::Task<void> drive(Body body, std::shared_ptr<State> state) {
        try {
            co_await body();
        } catch (...) {
        }
        state->finished = true;
        for (auto& work : std::exchange(state->onFinish, {}))
            work();
    }

    std::shared_ptr<State> state_;
};

} // namespace pylune
