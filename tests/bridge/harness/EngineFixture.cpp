/*
 * Builds bridge clients for engine-host tests and reads back what the scripted engine recorded in
 * the fixture's temporary folder. The scripted engine gets that folder and a behaviour name. It
 * writes each launch's pid to "launches" and each request line to "requests", and it reads its
 * answers from "script", which script() must write before requests are sent. running() also passes
 * "--answer-first" and waits out a first "Walk", so later deadlines count from a started host.
 * TearDown drains queued events, waits for the shared ChildReaper to go idle, then checks without
 * collecting that no child process of any kind is left.
 */
#include "harness/EngineFixture.h"

#include "bridge/process/ChildReaper.h"
#include "harness/EventLoop.h"
#include "harness/Outcome.h"
#include "wire/LineFraming.h"

#include <cerrno>
#include <fstream>
#include <sys/wait.h>

namespace pylune::testing {
namespace {

// A file that does not exist gives an empty vector, because the stream fails to open and the first
// getline already returns false.
std::vector<std::string> linesOf(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

std::unique_ptr<BridgeClient> EngineFixture::client(std::filesystem::path executable,
                                                    std::vector<std::string> arguments, BridgeTiming timing) {
    return std::make_unique<BridgeClient>(std::move(executable), std::move(arguments), timing);
}

std::unique_ptr<BridgeClient> EngineFixture::scripted(const std::string& behaviour,
                                                      BridgeTiming timing) const {
    return client(scriptedEnginePath(), {folder.path().string(), behaviour}, timing);
}

std::unique_ptr<BridgeClient> EngineFixture::running(const std::string& behaviour,
                                                     BridgeTiming timing) const {
    auto started =
        client(scriptedEnginePath(), {folder.path().string(), behaviour, "--answer-first"}, timing);
    // settle aborts the whole process if the Walk does not end within patience; a Walk that ends
    // with an error only records a test failure, and the client is still returned.
    const auto answer = settle(started->request("Walk", {}));
    EXPECT_TRUE(answer.value) << "the stand-in did not start: " << answer.outcome;
    return started;
}

std::vector<pid_t> EngineFixture::launches() const {
    std::vector<pid_t> pids;
    for (const auto& line : linesOf(folder / "launches"))
        pids.push_back(std::stoi(line));
    return pids;
}

std::vector<BridgeRequest> EngineFixture::requests() const {
    std::vector<BridgeRequest> read;
    for (const auto& line : linesOf(folder / "requests"))
        read.push_back(decodeLine<BridgeRequest>(line));
    return read;
}

void EngineFixture::script(const std::vector<std::string>& envelopes) const {
    // The stream opens in truncating mode, so each call replaces the previous script rather than
    // appending to it.
    std::ofstream out(folder / "script");
    for (const auto& envelope : envelopes)
        out << envelope << '\n';
}

void EngineFixture::TearDown() {
    // Queued events run first, so work the finished test left posted gets its turn before the
    // reaper is asked whether every host has ended.
    drainEvents();
    EXPECT_TRUE(ChildReaper::shared().waitUntilIdle(patience)) << "an engine host is still running";
    siginfo_t info{};
    // WNOHANG returns at once and WNOWAIT leaves an exited child uncollected. Only -1 with ECHILD
    // means the process has no children at all; any running or zombie child makes the expectation
    // fail.
    const int found = ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT);
    EXPECT_TRUE(found == -1 && errno == ECHILD) << "a child process is left: " << info.si_pid;
}

std::filesystem::path scriptedEnginePath() {
    return PYLUNE_SCRIPTED_ENGINE;
}

bool isOurChild(pid_t pid) {
    siginfo_t info{};
    // Returns 0 for a running or zombie child of this process and leaves a zombie in place; a pid
    // that is not our child gives -1.
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

} // namespace pylune::testing
