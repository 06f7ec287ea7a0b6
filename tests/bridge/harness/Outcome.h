#pragma once

#include "harness/EventLoop.h"
#include "wire/JSONValue.h"

#include <QCoro/QCoroTask>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <variant>

namespace pylune::testing {

// What an asynchronous step ended with, in a form a table row can hold: "value" with the JSON
// text of a JSONValue result, or the error's type with its code and detail.
struct Outcome {
    std::string kind;   // "value", "MTPError", "JSONError", "CancellationError", "system_error", "other"
    std::string code;   // an MTPError's code, a system error's errno
    std::string detail; // an MTPError's detail, a value's JSON text, another error's description

    static Outcome value(const JSONValue& result) { return {"value", "", result.text()}; }
    static Outcome error(std::string code, std::string detail) {
        return {"MTPError", std::move(code), std::move(detail)};
    }
    static Outcome systemError(int error) { return {"system_error", std::to_string(error), ""}; }
    static Outcome ofKind(std::string kind) { return {std::move(kind), "", ""}; }
    static Outcome of(const std::exception_ptr& error);

    // Equal, where an empty code or detail of `expected` stands for any.
    bool matches(const Outcome& actual) const;
    bool isError() const { return kind != "value"; }
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome);

// The outcome of `task`, awaited inside a coroutine.
template <typename T>
QCoro::Task<Outcome> awaitOutcome(QCoro::Task<T> task) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            co_return Outcome::value(JSONValue::null());
        } else if constexpr (std::is_same_v<T, JSONValue>) {
            co_return Outcome::value(co_await task);
        } else {
            co_await task;
            co_return Outcome::ofKind("value");
        }
    } catch (...) {
        co_return Outcome::of(std::current_exception());
    }
}

template <typename T>
struct Settled {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    Outcome outcome;
    std::optional<Value> value;
    bool finished = false;
};

template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, Settled<T>* settled) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            settled->value.emplace();
            settled->outcome = Outcome::value(JSONValue::null());
        } else {
            settled->value.emplace(co_await task);
            if constexpr (std::is_same_v<T, JSONValue>)
                settled->outcome = Outcome::value(*settled->value);
            else
                settled->outcome = Outcome::ofKind("value");
        }
    } catch (...) {
        settled->outcome = Outcome::of(std::current_exception());
    }
    settled->finished = true;
}

// Runs the event loop until `task` ends. A task that does not end within `limit` is a broken
// test; the process stops rather than leave a coroutine that points into a finished test.
template <typename T>
Settled<T> settle(QCoro::Task<T> task, std::chrono::milliseconds limit = patience) {
    Settled<T> settled;
    auto running = capture(std::move(task), &settled);
    if (!runUntil([&] { return settled.finished; }, limit)) {
        std::cerr << "A task did not end in time.\n";
        std::abort();
    }
    return settled;
}

template <typename T>
Outcome outcomeOf(QCoro::Task<T> task) {
    return settle(std::move(task)).outcome;
}

} // namespace pylune::testing
