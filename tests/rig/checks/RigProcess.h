#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pylune::testing {

// A child process with its standard input and output (standard error joined to it) on
// pipes. Killed and reaped on destruction if it still runs.
class RigProcess {
public:
    explicit RigProcess(const std::vector<std::string>& arguments);
    ~RigProcess();
    RigProcess(const RigProcess&) = delete;
    RigProcess& operator=(const RigProcess&) = delete;

    // The next line of output (without its line feed); nothing at end of output or time-out.
    std::optional<std::string> readLine(std::chrono::milliseconds limit);
    // Everything up to the end of output (or what came before the time-out).
    std::string readAll(std::chrono::milliseconds limit);
    void closeInput();
    // The exit status (128 + signal when killed by one); nothing while it still runs after
    // `limit`.
    std::optional<int> wait(std::chrono::milliseconds limit);
    pid_t pid() const { return pid_; }

private:
    bool fill(std::chrono::steady_clock::time_point deadline);

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffered_;
    std::optional<int> status_;
};

struct RigResult {
    int status;
    std::string output;
};

// Runs tests/rig/with-phone with `options`, then `--`, then `command`, bounded by `limit`.
RigResult withPhone(const std::vector<std::string>& options, const std::vector<std::string>& command,
                    std::chrono::seconds limit = std::chrono::seconds(60));
// The path of with-phone, with PYLUNE_BUILD_DIR set to this build's folder unless it is set,
// so that a test run by hand tests its own build's rig too.
std::string rigWithPhone();

} // namespace pylune::testing
