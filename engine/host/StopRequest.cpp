#include "host/StopRequest.h"

#include <csignal>
#include <cstdlib>
#include <poll.h>

namespace pylune {
namespace {

constexpr auto lookInterval = std::chrono::milliseconds(50);

volatile std::sig_atomic_t terminated = 0;

void onTerminate(int) {
    terminated = 1;
}

} // namespace

StopRequest::StopRequest(int input, const RequestReader& reader)
    : input_(input)
    , reader_(reader) {
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read of the input waiting for the next request ends at once.
    action.sa_flags = 0;
    sigaction(SIGTERM, &action, nullptr);
}

bool StopRequest::signalled() {
    return terminated != 0;
}

bool StopRequest::requested(bool transferring) {
    return signalled() || outputLost_ || (transferring && inputEnded());
}

bool StopRequest::inputEnded() {
    if (inputEnded_) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now < nextLook_) return false;
    nextLook_ = now + lookInterval;
    // Requests already read, or still in the pipe, are input that has not ended.
    if (reader_.holdsInput()) return false;
    pollfd watch{input_, POLLIN, 0};
    inputEnded_ =
        ::poll(&watch, 1, 0) == 1 && (watch.revents & POLLHUP) != 0 && (watch.revents & POLLIN) == 0;
    return inputEnded_;
}

void StopRequest::endBySignal() {
    std::signal(SIGTERM, SIG_DFL);
    std::raise(SIGTERM);
    std::_Exit(128 + SIGTERM);
}

} // namespace pylune
