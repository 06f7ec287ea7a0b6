#include "host/StopRequest.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace pylune {
namespace {

constexpr auto lookInterval = std::chrono::milliseconds(50);

volatile std::sig_atomic_t terminated = 0;
// A flag alone would be missed by a read that was just about to begin when the signal came.
int wakeEnds[2] = {-1, -1};

void onTerminate(int) {
    terminated = 1;
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto ignored = ::write(wakeEnds[1], &byte, 1);
    errno = saved;
}

} // namespace

StopRequest::StopRequest(int input, const RequestReader& reader, EventWriter& events)
    : input_(input)
    , reader_(reader)
    , events_(events) {
    wakeDescriptor();
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a call that is waiting when the signal comes returns at once.
    action.sa_flags = 0;
    sigaction(SIGTERM, &action, nullptr);
}

bool StopRequest::signalled() {
    return terminated != 0;
}

int StopRequest::wakeDescriptor() {
    static const int made = ::pipe2(wakeEnds, O_CLOEXEC | O_NONBLOCK);
    return made == 0 ? wakeEnds[0] : -1;
}

bool StopRequest::requested(bool transferring) {
    if (!events_.flush()) outputLost_ = true;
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
