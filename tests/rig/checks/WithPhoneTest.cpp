// with-phone as tests, benchmarks and people use it: any command, its exit status, and
// nothing the rig started left running, whichever way the run ends.
#include "checks/RigProcess.h"
#include "support/EngineHostSession.h"
#include "support/TemporaryDirectory.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <signal.h>
#include <thread>

namespace pylune::testing {
namespace {

// Processes whose command line mentions `text` (the rig's processes all name its folder).
std::vector<pid_t> processesMentioning(const std::string& text) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        try {
            if (readFile(entry.path() / "cmdline").find(text) != std::string::npos)
                found.push_back(std::stoi(name));
        } catch (const std::exception&) {
            // it ended while we looked
        }
    }
    return found;
}

// Waits (bounded) until nothing mentions `text` any more.
bool allGone(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!processesMentioning(text).empty()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(WithPhone, ReturnsTheCommandsExitStatus) {
    EXPECT_EQ(withPhone({"--responder", "loopback"}, {"true"}).status, 0);
    EXPECT_EQ(withPhone({"--responder", "loopback"}, {"sh", "-c", "exit 7"}).status, 7);
    const auto seen =
        withPhone({"--responder", "loopback"}, {"sh", "-c", "echo \"$PYLUNE_USB_CABLE|$LD_LIBRARY_PATH\""});
    EXPECT_NE(seen.output.find("/host.sock|"), std::string::npos) << seen.output;
    EXPECT_NE(seen.output.find("tests/rig/libusb"), std::string::npos) << seen.output;
}

TEST(WithPhone, RunsTheRigOfTheBuildItBelongsTo) {
    // A test started from a shell that names another build folder still runs its own rig.
    ::setenv("PYLUNE_BUILD_DIR", "/no/such/build", 1);
    const auto own = withPhone({"--responder", "loopback"}, {"sh", "-c", "echo \"$LD_LIBRARY_PATH\""});
    EXPECT_EQ(own.status, 0) << own.output;
    EXPECT_EQ(own.output.find("/no/such/build"), std::string::npos) << own.output;
    // Without a build folder named, with-phone says which one it takes, or that there is none.
    ChildProcess process({withPhonePath(), "--responder", "loopback", "--", "true"}, {"PYLUNE_BUILD_DIR="},
                         ChildProcess::Errors::joined);
    const std::string output = process.readAll();
    EXPECT_NE(output.find("with-phone: "), std::string::npos) << output;
    EXPECT_NE(output.find("PYLUNE_BUILD_DIR names another"), std::string::npos) << output;
}

TEST(WithPhone, RefusesBadUseWithItsOwnStatus) {
    const std::vector<std::vector<std::string>> uses = {
        {"--bogus", "--", "true"},
        {"--link", "usb9", "--", "true"},
        {"--phones", "0", "--", "true"},
        {"--responder", "modem", "--", "true"},
        {"--timeout", "soon", "--", "true"},
        {"--storage", "/no/such/folder", "--", "true"},
        {},
    };
    for (const auto& use : uses) {
        std::vector<std::string> arguments{withPhonePath()};
        arguments.insert(arguments.end(), use.begin(), use.end());
        ChildProcess process(arguments, {}, ChildProcess::Errors::joined);
        process.closeInput();
        const std::string output = process.readAll();
        EXPECT_EQ(process.wait(), 125) << output;
        EXPECT_NE(output.find("with-phone: "), std::string::npos) << output;
    }
}

TEST(WithPhone, HelpDocumentsEveryOptionAndTheEnvironment) {
    ChildProcess process({withPhonePath(), "--help"}, {}, ChildProcess::Errors::joined);
    const std::string help = process.readAll();
    EXPECT_EQ(process.wait(), 0);
    for (const char* option :
         {"--responder", "--storage", "--device", "--link", "--fault", "--phones", "--stats", "--timeout",
          "PYLUNE_USB_CABLE", "LD_LIBRARY_PATH", "PYLUNE_BUILD_DIR", "stall", "timeout", "pull", "busy",
          "@transfer=N", "@byte=N"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

// Starts a run whose command reports the cable and its own pid, then hangs.
struct HangingRun {
    explicit HangingRun(std::vector<std::string> options) {
        std::vector<std::string> arguments{withPhonePath()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        for (const char* part : {"--", "sh", "-c", "echo \"$$ $PYLUNE_USB_CABLE\"; exec sleep 30"})
            arguments.emplace_back(part);
        process = std::make_unique<ChildProcess>(arguments, std::vector<std::string>{},
                                                 ChildProcess::Errors::joined);
        const auto line = process->readLine().value_or("");
        const auto space = line.find(' ');
        if (space == std::string::npos) return;
        command = std::stoi(line.substr(0, space));
        folder = std::filesystem::path(line.substr(space + 1)).parent_path().string();
    }
    std::unique_ptr<ChildProcess> process;
    pid_t command = 0;
    std::string folder;
};

TEST(WithPhone, ATimedOutCommandEndsAndTakesTheRigWithIt) {
    for (const char* responder : {"umtp", "loopback"}) {
        // Long enough that the rig is still there to be seen once the command has reported,
        // however busy the machine.
        HangingRun run({"--responder", responder, "--timeout", "10"});
        ASSERT_FALSE(run.folder.empty()) << responder;
        EXPECT_FALSE(processesMentioning(run.folder).empty()); // the cable and the phone run now
        EXPECT_EQ(run.process->wait(), 124) << responder;
        EXPECT_TRUE(allGone(run.folder)) << responder;
        EXPECT_FALSE(std::filesystem::exists(run.folder)) << responder;
        EXPECT_NE(::kill(run.command, 0), 0) << responder;
    }
}

TEST(WithPhone, StoppingItStopsEverythingItStarted) {
    for (int signal : {SIGTERM, SIGINT}) {
        HangingRun run({"--responder", "umtp", "--phones", "2"});
        ASSERT_FALSE(run.folder.empty());
        ::kill(run.process->pid(), signal);
        EXPECT_EQ(run.process->wait(), 128 + signal);
        EXPECT_TRUE(allGone(run.folder));
        EXPECT_FALSE(std::filesystem::exists(run.folder));
        EXPECT_NE(::kill(run.command, 0), 0);
    }
}

TEST(WithPhone, TheCableAndPhonesDoNotOutliveAKilledFrontCommand) {
    HangingRun run({"--responder", "umtp"});
    ASSERT_FALSE(run.folder.empty());
    ::kill(run.process->pid(), SIGKILL);
    run.process->wait();
    EXPECT_TRUE(allGone(run.folder));
    // What a killed shell cannot do itself: its command and folder are ours to clear here.
    ::kill(run.command, SIGKILL);
    std::filesystem::remove_all(run.folder);
}

} // namespace
} // namespace pylune::testing
