#pragma once

#include "system/FileDescriptor.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pylune {

// A child program with its standard input and output on pipes and its standard error on the
// null device. It is watched through a pidfd, so its id can never name another process, and
// it is always collected: whoever holds it last collects it, or hands it to the ChildReaper.
class ChildProcess {
public:
    // Starts `executable` (argv[0]) with `arguments`, inheriting the environment, with SIGPIPE
    // at its default action in the child. Throws the system's launch error (not an MTPError).
    static ChildProcess launch(const std::filesystem::path& executable,
                               const std::vector<std::string>& arguments);

    ChildProcess(ChildProcess&&) noexcept = default;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Collects the child when it has ended; otherwise hands it to the ChildReaper, which
    // collects it once it ends by itself.
    ~ChildProcess();

    pid_t id() const { return pid_; }
    // The non-blocking write end of the child's standard input and the non-blocking read end
    // of its standard output; each can be taken once.
    FileDescriptor takeInput() { return std::move(input_); }
    FileDescriptor takeOutput() { return std::move(output_); }
    // Becomes readable when the child ends; for an event loop to watch.
    int exitDescriptor() const { return exit_.get(); }

    bool running() const;
    // The termination status once the child has ended (its exit status, or the number of the
    // signal that ended it), collecting it; nothing while it runs.
    std::optional<int> collect();
    // Sends SIGTERM now and hands the child to the ChildReaper, which sends SIGKILL when it
    // still runs after `grace`, and runs `collected` on its thread once it has collected it.
    // Leaves this object empty.
    void terminate(std::chrono::milliseconds grace, std::function<void()> collected = {});

private:
    ChildProcess(pid_t pid, FileDescriptor exit, FileDescriptor input, FileDescriptor output)
        : pid_(pid)
        , exit_(std::move(exit))
        , input_(std::move(input))
        , output_(std::move(output)) {}

    pid_t pid_ = -1;
    FileDescriptor exit_; // pidfd
    FileDescriptor input_;
    FileDescriptor output_;
    std::optional<int> status_;
};

} // namespace pylune
