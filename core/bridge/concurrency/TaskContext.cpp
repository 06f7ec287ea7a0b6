/*
 * Keeps the current token in a thread-local, so each thread has its own. A Scope swaps a token in
 * and restores the previous one when it is destroyed, so scopes must nest.
 */
#include "bridge/concurrency/TaskContext.h"

#include <utility>

namespace pylune {
namespace {
thread_local CancellationToken currentToken;
} // namespace

const CancellationToken& TaskContext::current() noexcept {
    return currentToken;
}

TaskContext::Scope::Scope(CancellationToken token)
    : previous_(std::exchange(currentToken, std::move(token))) {}

TaskContext::Scope::~Scope() {
    currentToken = std::move(previous_);
}

void checkCancellation() {
    TaskContext::current().throwIfCancelled();
}

} // namespace pylune
