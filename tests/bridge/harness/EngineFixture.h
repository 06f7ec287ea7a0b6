#pragma once

#include "bridge/BridgeClient.h"
#include "support/Patience.h"
#include "support/TemporaryDirectory.h"
#include "wire/BridgeRequest.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pylune::testing {

using namespace std::chrono_literals;

// Deadlines for the tests whose subject is time: short enough for tests, far enough apart to
// tell a short from a long operation, and with margins that hold on a machine ten times
// slower (a sanitizer build, every core busy). They count from a stand-in that has started
// (see `running`): its launch, which on a busy machine may take seconds, is no part of them.
// Its "pause" is silent for 8 s, past the short deadline; its keep-alive events come every
// 100 ms for 8 s. The long deadline is the test's patience, so that no slowness reaches it.
// Every other test runs with the real deadlines, which no machine's slowness reaches.
inline constexpr BridgeTiming quick{.longIdle = patience, .shortIdle = 4s, .tick = 20ms, .killGrace = 200ms};
// For engine hosts that write and read megabytes, which a sanitizer build on a busy machine
// may take minutes for; stopped as promptly as with the quick ones.
inline constexpr BridgeTiming roomy{
    .longIdle = patience, .shortIdle = patience, .tick = 20ms, .killGrace = 200ms};

// Clients on an engine program. After each test no process the test started is left: every
// engine host has ended and been collected.
class EngineFixture : public ::testing::Test {
protected:
    // A client on any engine program; the end-to-end tests hand the real engine host in here.
    static std::unique_ptr<BridgeClient> client(std::filesystem::path executable,
                                                std::vector<std::string> arguments, BridgeTiming timing = {});
    // A client on the scripted stand-in behaving as `behaviour`, working in `folder`.
    std::unique_ptr<BridgeClient> scripted(const std::string& behaviour, BridgeTiming timing = {}) const;
    // The same, once its stand-in has started and answered a first request (a "Walk", which has
    // the long deadline; not recorded in `requests`), so that the deadlines of the requests
    // after it count from a running engine host.
    std::unique_ptr<BridgeClient> running(const std::string& behaviour, BridgeTiming timing = {}) const;

    // What the stand-ins recorded: the process id of each launch, each request line read.
    std::vector<pid_t> launches() const;
    std::vector<BridgeRequest> requests() const;
    // The envelopes "replay" answers with, one per request in order.
    void script(const std::vector<std::string>& envelopes) const;

    void TearDown() override;

    TemporaryDirectory folder;
};

// A child of this process that has not been collected yet (running or a zombie).
bool isOurChild(pid_t pid);

// The scripted stand-in engine host: pylune-scripted-engine FOLDER BEHAVIOUR.
std::filesystem::path scriptedEnginePath();

} // namespace pylune::testing
