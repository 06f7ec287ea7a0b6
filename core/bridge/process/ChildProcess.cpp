/*
 * Launches a child with posix_spawn, with one pipe wired to its standard input and another to its
 * standard output. It opens a pidfd on the child before anything could collect it. running() polls
 * that pidfd, collect() reaps through it and caches the status, and terminate() or the destructor
 * hand it to the shared ChildReaper when the child has not ended. An object that was moved from or
 * terminated holds no pidfd, and these members then do nothing.
 */
#include "bridge/process/ChildProcess.h"

#include "bridge/process/ChildReaper.h"
#include "bridge/process/Pidfd.h"
#include "system/SystemError.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pylune {
namespace {

// Output pipes this large let a big listing arrive in few reads; the kernel may refuse.
constexpr int outputPipeSize = 1 << 20;

// A posix_spawn settings object, destroyed with its scope.
template <typename T, int (*initialise)(T*), int (*destroy)(T*)>
struct SpawnSetting {
    T value{};
    SpawnSetting() { initialise(&value); }
    ~SpawnSetting() { destroy(&value); }
    SpawnSetting(const SpawnSetting&) = delete;
    SpawnSetting& operator=(const SpawnSetting&) = delete;
};
using FileActions = SpawnSetting<posix_spawn_file_actions_t, ::posix_spawn_file_actions_init,
                                 ::posix_spawn_file_actions_destroy>;
using SpawnAttributes = SpawnSetting<posix_spawnattr_t, ::posix_spawnattr_init, ::posix_spawnattr_destroy>;

// Both ends are close-on-exec, so the child keeps only the descriptors that the dup2 actions give
// it. A pipe failure is reported as a launch error for the executable.
std::pair<FileDescriptor, FileDescriptor> makePipe(const std::filesystem::path& executable) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw systemError(errno, "launch", executable);
    return {FileDescriptor(ends[0]), FileDescriptor(ends[1])};
}

} // namespace

ChildProcess ChildProcess::launch(const std::filesystem::path& executable,
                                  const std::vector<std::string>& arguments) {
    auto [inputRead, inputWrite] = makePipe(executable);
    auto [outputRead, outputWrite] = makePipe(executable);

    // The actions run in the child in order: standard input from the read end of the input pipe,
    // standard output to the write end of the output pipe, and standard error opened for writing
    // on /dev/null.
    FileActions actions;
    ::posix_spawn_file_actions_adddup2(&actions.value, inputRead.get(), STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions.value, outputWrite.get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_addopen(&actions.value, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    // This program ignores SIGPIPE, and an ignored signal would stay ignored across exec.
    SpawnAttributes attributes;
    // Resetting SIGPIPE needs both this set and the POSIX_SPAWN_SETSIGDEF flag set below. The
    // empty mask, with POSIX_SPAWN_SETSIGMASK, clears any signals this process has blocked.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    ::posix_spawnattr_setsigdefault(&attributes.value, &defaults);
    ::posix_spawnattr_setsigmask(&attributes.value, &unblocked);
    ::posix_spawnattr_setflags(&attributes.value, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    // argv[0] is the path of the executable. The pointers point into words, which must outlive the
    // spawn call, and the array ends with a null pointer, as exec requires.
    std::vector<std::string> words{executable.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int error =
        ::posix_spawn(&pid, executable.c_str(), &actions.value, &attributes.value, argv.data(), environ);
    // posix_spawn returns its error number instead of setting errno, so that value is the one
    // passed on.
    if (error != 0) throw systemError(error, "launch", executable);

    // The child is not collected yet, so its id cannot have been reused.
    FileDescriptor exit(::pidfd_open(pid, 0));
    // Without a pidfd the child could not be watched, so it is killed and reaped at once with
    // waitpid. The pidfd error is saved before those calls can change errno, and that saved error
    // is thrown.
    if (!exit) {
        const int openError = errno;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        throw systemError(openError, "launch", executable);
    }
    // Neither end may block the event loop: an engine host that stops reading must not stall a
    // request line half written.
    ::fcntl(inputWrite.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(outputRead.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(outputRead.get(), F_SETPIPE_SZ, outputPipeSize);
    // Only the write end of the input pipe and the read end of the output pipe go to the object;
    // the other two ends stay in this scope.
    return ChildProcess(pid, std::move(exit), std::move(inputWrite), std::move(outputRead));
}

// Nothing is done when the object is empty or already collected. A child that has ended is reaped
// here; one still running is adopted with no kill deadline, so the reaper only waits for it.
ChildProcess::~ChildProcess() {
    if (!exit_ || status_) return;
    if (!collect()) ChildReaper::shared().adopt(std::move(exit_), std::nullopt);
}

// A pidfd becomes readable when its process ends, so a zero-timeout poll returning 0 means the
// child still runs. A poll that reports readiness or fails counts as not running.
bool ChildProcess::running() const {
    if (!exit_ || status_) return false;
    pollfd watch{exit_.get(), POLLIN, 0};
    return ::poll(&watch, 1, 0) == 0;
}

// Returns the cached status when there is one. Otherwise it reaps only once the child has ended,
// and returns nothing while it runs.
std::optional<int> ChildProcess::collect() {
    if (status_ || !exit_ || running()) return status_;
    status_ = collectChild(exit_.get());
    return status_;
}

// SIGTERM goes through the pidfd, so it reaches only this child. Once adopt() takes the pidfd
// away, running() and collect() see an empty object.
void ChildProcess::terminate(std::chrono::milliseconds grace, std::function<void()> collected) {
    if (!exit_ || status_) return;
    ::pidfd_send_signal(exit_.get(), SIGTERM, nullptr, 0);
    ChildReaper::shared().adopt(std::move(exit_), grace, std::move(collected));
}

} // namespace pylune
