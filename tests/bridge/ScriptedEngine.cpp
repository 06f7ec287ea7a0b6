// A stand-in engine host that misbehaves on purpose, in the ways the real one never does.
//
//   pylune-scripted-engine FOLDER BEHAVIOUR [--answer-first]
//
// It appends its process id to FOLDER/launches when it starts and every request line it reads
// to FOLDER/requests; "replay" answers the n-th request with the n-th envelope line of
// FOLDER/script. The behaviours are listed in the table at the end. With --answer-first, the
// first request, whatever it is, is answered at once with the process id and is not recorded;
// the behaviour begins with the request after it.

#include "device/DeviceInfo.h"
#include "device/DeviceStorage.h"
#include "wire/BridgeEvent.h"
#include "wire/BridgeRequest.h"
#include "wire/LineFraming.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace pylune {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t limit = 67'108'864; // the client's input limit

std::string folder;

void append(const std::string& name, std::string_view text) {
    std::ofstream out(folder + "/" + name, std::ios::app | std::ios::binary);
    out << text << '\n';
}

void writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written < 0) std::_Exit(74);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

std::optional<BridgeRequest> next() {
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    append("requests", line);
    return decodeLine<BridgeRequest>(line);
}

void send(const UUID& id, const std::string& phase, EngineEnvelope result) {
    writeAll(encodeLine(BridgeEvent{id, phase, std::move(result)}));
}

void done(const UUID& id, JSONValue data) {
    send(id, phase::Done, EngineEnvelope{std::nullopt, std::nullopt, std::move(data)});
}

void event(const UUID& id, const std::string& phase, JSONValue data) {
    send(id, phase, EngineEnvelope{std::nullopt, std::nullopt, std::move(data)});
}

JSONValue progress(const std::string& path, std::int64_t sent, std::int64_t filesSent) {
    auto size = [](std::int64_t total, std::int64_t moved) {
        return JSONValue::object({{"total", JSONValue::integer(total)},
                                  {"sent", JSONValue::integer(moved)},
                                  {"progress", JSONValue::number(0.5)}});
    };
    return JSONValue::object({{"name", JSONValue::string("a.jpg")},
                              {"fullPath", JSONValue::string(path)},
                              {"speed", JSONValue::number(1000.0)},
                              {"totalFiles", JSONValue::integer(3)},
                              {"filesSent", JSONValue::integer(filesSent)},
                              {"activeFileSize", size(1000, sent)},
                              {"bulkFileSize", size(3000, sent)}});
}

// Answers the first request with the process id, without recording it: the caller knows that
// this program has started and reads its input.
void answerFirst() {
    std::string line;
    if (!std::getline(std::cin, line)) std::_Exit(0);
    done(decodeLine<BridgeRequest>(line).id, JSONValue::object({{"pid", JSONValue::integer(::getpid())}}));
}

[[noreturn]] void hang() {
    for (;;)
        ::pause();
}

volatile std::sig_atomic_t terminated = 0;

// Holds FOLDER/interface locked for the life of the process, as an engine host holds the phone's
// USB interface, and answers as a small phone; a launch that finds it held answers what the
// engine host says then. On SIGTERM it lets go after `windDown` (as the engine host first
// closes its session with the phone); `windDown` absent: SIGTERM is ignored, and only the forced
// kill ends it.
void claimThePhone(std::optional<std::chrono::milliseconds> windDown) {
    if (windDown) {
        struct sigaction action {};
        action.sa_handler = [](int) { terminated = 1; };
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGTERM, &action, nullptr);
    } else {
        std::signal(SIGTERM, SIG_IGN);
    }
    const int interface = ::open((folder + "/interface").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    const bool held = interface >= 0 && ::flock(interface, LOCK_EX | LOCK_NB) == 0;
    // Requests are read on a thread of their own, so that a SIGTERM is seen while one waits.
    // The end of the input ends it as SIGTERM does.
    std::thread([held, windDown] {
        while (auto request = next()) {
            if (!held) {
                send(request->id, phase::Done,
                     EngineEnvelope{
                         "ErrorDeviceSetup", "The USB interface is in use by another application.", {}});
                continue;
            }
            if (request->operation == "Initialize" || request->operation == "FetchDeviceInfo")
                done(request->id,
                     JSONValue::encode(DeviceInfo(DeviceInfo::Details("Acme", "Stand-in", "1"))));
            else if (request->operation == "FetchStorages")
                done(request->id, JSONValue::encode(std::vector<DeviceStorage>{
                                      DeviceStorage(0x10001, "Internal storage", 1'000'000, 500'000)}));
            else if (request->operation == "Walk")
                done(request->id, JSONValue::array());
            else
                done(request->id, JSONValue::boolean(true));
        }
        if (windDown) ::kill(::getpid(), SIGTERM);
    }).detach();
    if (!windDown) hang();
    while (terminated == 0)
        std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(*windDown);
    std::_Exit(0);
}

// Reads requests until the input ends, answering each with `answer`.
template <typename Answer>
void serve(Answer answer) {
    while (auto request = next())
        answer(*request);
}

// A line of `length` bytes or more, which the client reads in the background: a "progress"
// event with padding, or a "done" whose data holds "answer" and padding.
std::string longProgress(const UUID& id, const std::string& path, std::size_t length) {
    auto data = progress(path, 1, 0).asObject();
    data.emplace("padding", JSONValue::string(std::string(length, 'p')));
    return encodeLine(BridgeEvent{id, phase::Progress, {{}, {}, JSONValue::object(std::move(data))}});
}

std::string longDone(const UUID& id, const std::string& answer, std::size_t length) {
    const auto data = JSONValue::object(
        {{"answer", JSONValue::string(answer)}, {"padding", JSONValue::string(std::string(length, 'd'))}});
    return encodeLine(BridgeEvent{id, phase::Done, {{}, {}, data}});
}

constexpr std::size_t longLine = 1'500'000;
// Long enough that reading it takes a while.
constexpr std::size_t veryLongLine = 4'000'000;

// A "done" line padded with blanks (JSON whitespace) to `length` bytes, line feed included.
void paddedDone(const UUID& id, std::size_t length) {
    std::string line =
        encodeLine(BridgeEvent{id, phase::Done, EngineEnvelope{{}, {}, JSONValue::boolean(true)}});
    line.insert(line.size() - 1, length - line.size(), ' ');
    writeAll(line);
}

const std::map<std::string_view, void (*)()> behaviours{
    // Answers with its process id, the operation and the arguments.
    {"echo",
     [] {
         serve([](const BridgeRequest& request) {
             done(request.id, JSONValue::object({{"pid", JSONValue::integer(::getpid())},
                                                 {"operation", JSONValue::string(request.operation)},
                                                 {"arguments", JSONValue::object(request.arguments)}}));
         });
     }},
    {"replay",
     [] {
         std::ifstream script(folder + "/script");
         serve([&](const BridgeRequest& request) {
             std::string envelope;
             if (!std::getline(script, envelope)) envelope = R"({"data":null})";
             send(request.id, phase::Done, decodeLine<EngineEnvelope>(envelope));
         });
     }},
    {"malformed",
     [] {
         next();
         writeAll("this is not JSON\n");
         hang();
     }},
    {"empty-line",
     [] {
         next();
         writeAll("\n");
         hang();
     }},
    // An answer for a request the client never sent comes first.
    {"other-id",
     [] {
         serve([](const BridgeRequest& request) {
             send(UUID::random(), phase::Done, EngineEnvelope{"NotFound", "Not yours.", std::nullopt});
             done(request.id, JSONValue::string("mine"));
         });
     }},
    {"intermediate-error",
     [] {
         const auto request = next();
         send(request->id, phase::Progress,
              EngineEnvelope{"Protocol", "The phone sent a malformed container.", progress("/a.jpg", 1, 0)});
         hang();
     }},
    {"done-error",
     [] {
         serve([](const BridgeRequest& request) {
             send(request.id, phase::Done, EngineEnvelope{"NotFound", "“/DCIM/a.jpg” no longer exists.", {}});
         });
     }},
    // 64 MiB without a line feed.
    {"flood",
     [] {
         next();
         const std::string block(1 << 20, 'x');
         for (std::size_t sent = 0; sent < limit; sent += block.size())
             writeAll(block);
         hang();
     }},
    {"limit-exact",
     [] {
         paddedDone(next()->id, limit);
         hang();
     }},
    {"limit-under", [] { serve([](const BridgeRequest& request) { paddedDone(request.id, limit - 1); }); }},
    {"exit-74",
     [] {
         next();
         std::_Exit(74);
     }},
    {"killed",
     [] {
         next();
         ::kill(::getpid(), SIGKILL);
         hang();
     }},
    // Never answers; ends at the end of its input, as the real engine host does.
    {"hang", [] { serve([](const BridgeRequest&) {}); }},
    // Never reads its input (past the first request, with --answer-first): a request line longer
    // than the pipe holds cannot be written.
    {"deaf", [] { hang(); }},
    // Never answers and survives SIGTERM and the end of its input: only a forced kill ends it.
    {"stubborn",
     [] {
         std::signal(SIGTERM, SIG_IGN);
         serve([](const BridgeRequest&) {});
         hang();
     }},
    {"claim", [] { claimThePhone(300ms); }},
    {"claim-stubborn", [] { claimThePhone(std::nullopt); }},
    // Silent for 8 s, then done.
    {"pause",
     [] {
         serve([](const BridgeRequest& request) {
             std::this_thread::sleep_for(8s);
             done(request.id, JSONValue::boolean(true));
         });
     }},
    // News every 100 ms for 8 s, as a transfer or a walk gives it, then done.
    {"keep-alive-progress",
     [] {
         serve([](const BridgeRequest& request) {
             for (std::int64_t i = 1; i <= 80; ++i) {
                 std::this_thread::sleep_for(100ms);
                 event(request.id, phase::Progress, progress("/DCIM/a.jpg", i * 100, i / 5));
             }
             done(request.id, JSONValue::boolean(true));
         });
     }},
    {"keep-alive-preprocess",
     [] {
         serve([](const BridgeRequest& request) {
             for (int i = 1; i <= 80; ++i) {
                 std::this_thread::sleep_for(100ms);
                 event(request.id, phase::Preprocess,
                       JSONValue::object({{"fullPath", JSONValue::string("/DCIM/" + std::to_string(i))}}));
             }
             done(request.id, JSONValue::boolean(true));
         });
     }},
    // The same position over and over: activity without progress.
    {"repeat-progress",
     [] {
         const auto request = next();
         for (;;) {
             event(request->id, phase::Progress, progress("/DCIM/a.jpg", 100, 1));
             std::this_thread::sleep_for(40ms);
         }
     }},
    // Events of a phase that carries no position.
    {"chatter",
     [] {
         const auto request = next();
         for (;;) {
             event(request->id, "note", JSONValue::object({{"fullPath", JSONValue::string("/x")}}));
             std::this_thread::sleep_for(40ms);
         }
     }},
    // An event split over two writes, then two events and the answer in one write.
    {"split",
     [] {
         serve([](const BridgeRequest& request) {
             const auto first =
                 encodeLine(BridgeEvent{request.id, phase::Progress, {{}, {}, progress("/a", 1, 0)}});
             writeAll(first.substr(0, first.size() / 2));
             std::this_thread::sleep_for(50ms);
             writeAll(first.substr(first.size() / 2) +
                      encodeLine(
                          BridgeEvent{request.id,
                                      phase::Preprocess,
                                      {{}, {}, JSONValue::object({{"fullPath", JSONValue::string("/b")}})}}) +
                      encodeLine(BridgeEvent{request.id, phase::Done, {{}, {}, JSONValue::string("split")}}));
         });
     }},
    // Answers the first request after closing its input, then stays.
    {"close-input",
     [] {
         const auto request = next();
         ::close(STDIN_FILENO);
         done(request->id, JSONValue::boolean(true));
         hang();
     }},
    {"done-then-exit",
     [] {
         done(next()->id, JSONValue::boolean(true));
         std::_Exit(0);
     }},
    // Short and long events and a long answer, all in one write.
    {"long-lines",
     [] {
         serve([](const BridgeRequest& request) {
             writeAll(encodeLine(BridgeEvent{request.id, phase::Progress, {{}, {}, progress("/a", 1, 0)}}) +
                      longProgress(request.id, "/long", longLine) +
                      encodeLine(
                          BridgeEvent{request.id,
                                      phase::Preprocess,
                                      {{}, {}, JSONValue::object({{"fullPath", JSONValue::string("/b")}})}}) +
                      longDone(request.id, "long", longLine));
         });
     }},
    {"long-malformed",
     [] {
         next();
         writeAll(std::string(longLine, 'x') + "\n");
         hang();
     }},
    // Ends while the client is still reading the event it sent last.
    {"long-then-exit",
     [] {
         writeAll(longProgress(next()->id, "/long", longLine));
         std::_Exit(74);
     }},
    // A long event, and another behind it that arrives while the first is being read; then
    // silence until the end of the input.
    {"long-twice",
     [] {
         const auto id = next()->id;
         writeAll(longProgress(id, "/first", veryLongLine) + longProgress(id, "/second", longLine));
         serve([](const BridgeRequest&) {});
     }},
};

} // namespace
} // namespace pylune

int main(int argc, char** argv) {
    const bool answerFirst = argc == 4 && std::string_view(argv[3]) == "--answer-first";
    if ((argc != 3 && !answerFirst) || !pylune::behaviours.contains(argv[2])) {
        std::cerr << "usage: pylune-scripted-engine FOLDER BEHAVIOUR [--answer-first]\n";
        return 2;
    }
    pylune::folder = argv[1];
    pylune::append("launches", std::to_string(::getpid()));
    if (answerFirst) pylune::answerFirst();
    pylune::behaviours.at(argv[2])();
    return 0;
}
