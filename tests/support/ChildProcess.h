#pragma once

#include "support/Patience.h"

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pylune::testing {

// A real child program with its standard input and output on pipes (standard error to the
// null device, or joined to standard output), for driving programs line by line. Killed and
// reaped when it goes away.
class ChildProcess {
public:
    enum class Errors { discarded, joined };

    // The program is looked up in PATH; `environment` entries ("NAME=value") are added to
    // this process's environment.
    explicit ChildProcess(const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment = {},
                          Errors errors = Errors::discarded);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Writes all of `bytes`; false when the child no longer reads.
    bool write(std::string_view bytes);
    // The next line of output without its line feed; nothing at end of output or time-out.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = patience);
    // Everything up to the end of output, or what came before the time-out.
    std::string readAll(std::chrono::milliseconds timeout = patience);
    void closeInput();
    void closeOutput();
    // Closes standard input and waits for the exit status (128 + n for signal n); kills the
    // child when it does not end in time.
    int wait(std::chrono::milliseconds timeout = patience);
    // The exit status once the child has ended by itself, its input left open; nothing when
    // it still runs after `timeout`.
    std::optional<int> exitWithin(std::chrono::milliseconds timeout);
    pid_t pid() const { return pid_; }

private:
    // Reads what is available before the deadline; false at end of output or time-out.
    bool fill(std::chrono::steady_clock::time_point deadline);

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffer_;
    std::optional<int> status_;
};

} // namespace pylune::testing
