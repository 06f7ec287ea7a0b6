#pragma once

#include "bridge/concurrency/MainThread.h"
#include "bridge/concurrency/TaskContext.h"

#include <coroutine>
#include <exception>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

namespace pylune {

// The completion of a suspended step: completed once, with a value or an error, on the main
// thread; later completions are ignored. The one coroutine awaiting it is resumed through the
// event loop, never from inside the call that completes it, and with the task context it had
// when it suspended. Create it with make(); the awaiting coroutine keeps it alive.
template <typename T>
class Completion : public std::enable_shared_from_this<Completion<T>> {
    struct Nothing {};

public:
    using Value = std::conditional_t<std::is_void_v<T>, Nothing, T>;

    static std::shared_ptr<Completion> make() { return std::shared_ptr<Completion>(new Completion()); }

    bool isCompleted() const noexcept { return outcome_.index() != 0; }

    template <typename... Arguments>
    bool succeed(Arguments&&... value) {
        if (isCompleted()) return false;
        outcome_.template emplace<1>(std::forward<Arguments>(value)...);
        resumeLater();
        return true;
    }

    bool fail(std::exception_ptr error) {
        if (isCompleted()) return false;
        outcome_.template emplace<2>(std::move(error));
        resumeLater();
        return true;
    }

    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<Completion> completion)
            : completion_(std::move(completion)) {}

        bool await_ready() const noexcept { return completion_->isCompleted(); }
        void await_suspend(std::coroutine_handle<> waiter) {
            if (completion_->waiter_) throw std::logic_error("A completion has one waiter.");
            completion_->waiter_ = waiter;
            completion_->waiterContext_ = TaskContext::current();
        }
        T await_resume() {
            auto& outcome = completion_->outcome_;
            if (outcome.index() == 2) std::rethrow_exception(std::get<2>(outcome));
            if constexpr (!std::is_void_v<T>) return std::move(std::get<1>(outcome));
        }

    private:
        std::shared_ptr<Completion> completion_;
    };

    Awaiter operator co_await() { return Awaiter(this->shared_from_this()); }

private:
    Completion() = default;

    void resumeLater() {
        if (!waiter_) return;
        MainThread::post([self = this->shared_from_this(), waiter = std::exchange(waiter_, {}),
                          context = std::exchange(waiterContext_, {})] {
            const TaskContext::Scope scope(context);
            waiter.resume();
        });
    }

    std::variant<std::monostate, Value, std::exception_ptr> outcome_;
    std::coroutine_handle<> waiter_;
    CancellationToken waiterContext_;
};

} // namespace pylune
