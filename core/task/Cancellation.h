#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

namespace pylune {

// What a cancelled task throws: not an MTPError, so nothing mistakes it for a device failure.
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "The operation was cancelled."; }
};

class CancellationRegistration;
namespace detail {
struct CancellationState;
}

// A read-only view of one cancellation flag. Safe to copy and to use from any thread; a
// default token is never cancelled.
class CancellationToken {
public:
    CancellationToken() = default;

    bool isCancelled() const noexcept;
    void throwIfCancelled() const;

    // Calls `handler` once when the flag is raised, on the thread that raises it (at once,
    // on this thread, when it already is). Handlers must be quick and thread-safe; the
    // returned registration withdraws the handler when it goes away.
    [[nodiscard]] CancellationRegistration onCancel(std::function<void()> handler) const;

private:
    friend class CancellationSource;
    explicit CancellationToken(std::shared_ptr<detail::CancellationState> state)
        : state_(std::move(state)) {}
    std::shared_ptr<detail::CancellationState> state_;
};

class CancellationRegistration {
public:
    CancellationRegistration() = default;
    CancellationRegistration(CancellationRegistration&& other) noexcept;
    CancellationRegistration& operator=(CancellationRegistration&& other) noexcept;
    ~CancellationRegistration();

private:
    friend class CancellationToken;
    CancellationRegistration(std::weak_ptr<detail::CancellationState> state, std::uint64_t key)
        : state_(std::move(state))
        , key_(key) {}
    void reset();
    std::weak_ptr<detail::CancellationState> state_;
    std::uint64_t key_ = 0;
};

// The owner of a cancellation flag.
class CancellationSource {
public:
    CancellationSource();

    CancellationToken token() const { return CancellationToken(state_); }
    // Raises the flag once and runs the handlers; later calls do nothing.
    void cancel();
    bool isCancelled() const noexcept { return token().isCancelled(); }

private:
    std::shared_ptr<detail::CancellationState> state_;
};

} // namespace pylune
