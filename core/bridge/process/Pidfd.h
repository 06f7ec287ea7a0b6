#pragma once

// glibc 2.36 declares the pidfd calls without C linkage when compiled as C++.
extern "C" {
#include <sys/pidfd.h>
}

#include <cerrno>
#include <optional>
#include <sys/wait.h>

namespace pylune {

// Collects the ended child behind `pidfd`: its exit status, or the number of the signal that
// ended it; nothing when it cannot be collected. The pidfd reports the end a moment before the
// kernel lets the child be collected, so this wait may block, briefly; WNOHANG could miss the
// child and leave a zombie.
inline std::optional<int> collectChild(int pidfd) {
    siginfo_t info{};
    while (::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED) != 0)
        if (errno != EINTR) return std::nullopt;
    // For CLD_EXITED si_status is the exit status, for CLD_KILLED and CLD_DUMPED the signal.
    return info.si_status;
}

} // namespace pylune
