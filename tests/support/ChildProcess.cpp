/*
 * Starts a program with posix_spawnp, its standard input and output on pipes, and drives it. write
 * feeds the child's input. readLine and readAll take from its output through buffer_, which fill
 * tops up before a deadline. wait and exitWithin reap the child into status_, which the destructor
 * checks, so it kills and reaps only a child not yet reaped. The pipe ends this side keeps are set
 * to -1 once closed, so both close functions may be called any number of times.
 */
#include "support/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace pylune::testing {
namespace {

// The exit code as it is, death by signal n as 128 + n (SIGKILL gives 137), -1 for anything else.
int decodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment, Errors errors) {
    // Without this, writing to a child that has closed its input would end this whole process;
    // with it, the write fails with EPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    int in[2];
    int out[2];
    // O_CLOEXEC keeps this side's pipe ends out of the child; the dup2 copies onto 0 and 1 do not
    // carry the flag.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // Joined, standard error shares the output pipe, so readLine sees both streams interleaved.
    if (errors == Errors::joined)
        posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    // The child's environment starts as a copy of this one; each extra entry then replaces entries
    // with the same name. The prefix keeps its "=", so "LANG=C" removes "LANG=de_DE.UTF-8" but
    // leaves "LANGUAGE=…".
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry)
        variables.emplace_back(*entry);
    for (const auto& extra : environment) {
        const auto name = extra.substr(0, extra.find('=') + 1);
        std::erase_if(variables, [&](const std::string& v) { return v.starts_with(name); });
        variables.push_back(extra);
    }
    // These pointers point into variables and args, which must outlive the spawn; args is a copy
    // because the strings in arguments are const.
    std::vector<char*> envp;
    for (auto& v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = arguments;
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // posix_spawnp returns an error number instead of setting errno, and looks argv[0] up in PATH.
    const int failed = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The child's ends are already closed here, so the output pipe reads end of file once the
    // child and anything inheriting its standard output close it.
    input_ = in[1];
    output_ = out[0];
    if (failed != 0) {
        pid_ = -1;
        closeInput();
        closeOutput();
        throw std::runtime_error("cannot start " + arguments.front());
    }
}

ChildProcess::~ChildProcess() {
    if (!status_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    closeInput();
    closeOutput();
}

// Loops over partial writes and retries on EINTR; an error, such as EPIPE from a child that
// stopped reading, returns false.
bool ChildProcess::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto wrote = ::write(input_, bytes.data(), bytes.size());
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

// The time left is truncated to whole milliseconds, so less than 1 ms left counts as a time-out. A
// poll that times out or is interrupted loops back and recomputes. One call reads at most 64 KiB;
// end of file closes the output, so every later call returns false at once.
bool ChildProcess::fill(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (output_ < 0 || left.count() <= 0) return false;
        pollfd ready{output_, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[65536];
        const auto got = ::read(output_, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            closeOutput();
            return false;
        }
        buffer_.append(chunk, static_cast<std::size_t>(got));
        return true;
    }
}

// A final piece without a line feed gives nothing here but stays in buffer_, where readAll returns
// it.
std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (const auto feed = buffer_.find('\n'); feed != std::string::npos) {
            auto line = buffer_.substr(0, feed);
            buffer_.erase(0, feed + 1);
            return line;
        }
        if (!fill(deadline)) return std::nullopt;
    }
}

// Returns everything buffered and empties the buffer, including what readLine left unread.
std::string ChildProcess::readAll(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (fill(deadline)) {
    }
    return std::exchange(buffer_, {});
}

void ChildProcess::closeInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
}

void ChildProcess::closeOutput() {
    if (output_ >= 0) ::close(output_);
    output_ = -1;
}

// Closing input first lets a child that reads until end of file finish by itself; if it does not,
// it is killed and reaped with a blocking wait.
int ChildProcess::wait(std::chrono::milliseconds timeout) {
    closeInput();
    if (const auto status = exitWithin(timeout)) return *status;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    status_ = decodeStatus(status);
    return *status_;
}

// Looks every 5 ms with WNOHANG. Once status_ is set, it is returned at once without waiting, and
// a timeout of zero still makes one look.
std::optional<int> ChildProcess::exitWithin(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_)
            status_ = decodeStatus(status);
        else if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
}

} // namespace pylune::testing
