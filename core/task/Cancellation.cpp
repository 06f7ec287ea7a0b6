/*
 * A cancellation flag shared by one source, its tokens and handler registrations. Sources and
 * tokens hold the state by shared pointer. Registrations hold it weakly, so they never keep it
 * alive. One mutex orders handler registration against cancel(), so each handler runs exactly
 * once, either at cancel time or at once in onCancel.
 */
#include "task/Cancellation.h"

#include <atomic>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace pylune {

namespace detail {
struct CancellationState {
    std::atomic<bool> cancelled{false};
    std::mutex lock;
    // Keys start at 1, so key 0 in a registration erases nothing.
    std::uint64_t nextKey = 1;
    std::map<std::uint64_t, std::function<void()>> handlers;
};
} // namespace detail

bool CancellationToken::isCancelled() const noexcept {
    return state_ && state_->cancelled.load(std::memory_order_acquire);
}

void CancellationToken::throwIfCancelled() const {
    if (isCancelled()) throw CancellationError();
}

CancellationRegistration CancellationToken::onCancel(std::function<void()> handler) const {
    if (!state_) return {};
    {
        std::lock_guard guard(state_->lock);
        // The flag is checked under the same lock that cancel() takes to raise it, so a handler
        // cannot be added after cancel() has taken the list.
        if (!state_->cancelled.load(std::memory_order_acquire)) {
            const auto key = state_->nextKey++;
            state_->handlers.emplace(key, std::move(handler));
            return CancellationRegistration(state_, key);
        }
    }
    // The handler runs outside the lock. It may then register or withdraw handlers without
    // deadlocking on the non-recursive mutex.
    handler();
    return {};
}

CancellationRegistration::CancellationRegistration(CancellationRegistration&& other) noexcept
    : state_(std::move(other.state_))
    , key_(std::exchange(other.key_, 0)) {}

CancellationRegistration& CancellationRegistration::operator=(CancellationRegistration&& other) noexcept {
    if (this != &other) {
        reset();
        state_ = std::move(other.state_);
        key_ = std::exchange(other.key_, 0);
    }
    return *this;
}

CancellationRegistration::~CancellationRegistration() {
    reset();
}

void CancellationRegistration::reset() {
    // Once every source and token is gone, there is nothing to withdraw. After cancel() has taken
    // the handlers, the erase finds nothing and cannot stop a handler already running.
    if (auto state = state_.lock()) {
        std::lock_guard guard(state->lock);
        state->handlers.erase(key_);
    }
    state_.reset();
    key_ = 0;
}

CancellationSource::CancellationSource()
    : state_(std::make_shared<detail::CancellationState>()) {}

void CancellationSource::cancel() {
    std::vector<std::function<void()>> toRun;
    {
        std::lock_guard guard(state_->lock);
        // exchange returns the old value, so only the first call gets past this line.
        if (state_->cancelled.exchange(true, std::memory_order_acq_rel)) return;
        for (auto& [key, handler] : state_->handlers)
            toRun.push_back(std::move(handler));
        state_->handlers.clear();
    }
    // Handlers run outside the lock, on the cancelling thread, in key order.
    for (auto& handler : toRun)
        handler();
}

} // namespace pylune
