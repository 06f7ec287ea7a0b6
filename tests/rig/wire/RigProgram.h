#pragma once

#include <csignal>
#include <iostream>
#include <signal.h>
#include <string>
#include <sys/prctl.h>

namespace pylune::rig {

// What every program of the rig does first: stop with whoever started it, even when that
// was killed without a chance to clean up, and take its stop signals through a signalfd.
inline void prepareRigProgram() {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    sigset_t stopping;
    sigemptyset(&stopping);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&stopping, signal);
    ::sigprocmask(SIG_BLOCK, &stopping, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

// Says what was wrong with the command line and how it goes; the exit status for that.
inline int badUsage(const char* program, const char* usage, const std::string& message) {
    std::cerr << program << ": " << message << '\n' << usage;
    return 2;
}

} // namespace pylune::rig
