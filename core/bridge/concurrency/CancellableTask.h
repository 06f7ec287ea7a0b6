#pragma once

#include "bridge/concurrency/TaskContext.h"

#include <QCoro/QCoroTask>
#include <concepts>
#include <memory>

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
        auto state = std::make_shared<State>();
        const TaskContext::Scope scope(state->source.token());
        [[maybe_unused]] auto detached = drive(std::move(body), state);
        return CancellableTask(std::move(state));
    }

    // Raises the task's cancellation flag; callable from any thread.
    void cancel() const;
    bool isCancelled() const;
    // The body has returned (main thread).
    bool isFinished() const;
    CancellationToken token() const;

private:
    struct State {
        CancellationSource source;
        bool finished = false;
    };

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
    }

    std::shared_ptr<State> state_;
};

} // namespace pylune
