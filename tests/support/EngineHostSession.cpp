/*
 * Drives the engine host as a ChildProcess, one JSON line per request. request wraps the operation
 * and arguments in a BridgeRequest with a fresh UUID and hands the line to send. send collects
 * event lines until one whose phase is "done", then request checks that every collected event and
 * the done event carry that id.
 */
#include "support/EngineHostSession.h"

#include "wire/LineFraming.h"

#include <stdexcept>

namespace pylune::testing {

// Events without data, or whose data has no "fullPath", are skipped.
std::vector<std::string> EngineHostSession::Reply::paths(std::string_view phase) const {
    std::vector<std::string> out;
    for (const auto& event : events) {
        if (event.phase != phase || !event.result.data) continue;
        if (const auto path = event.result.data->find("fullPath")) out.push_back(path->asString());
    }
    return out;
}

EngineHostSession::EngineHostSession(const std::vector<std::string>& command,
                                     const std::vector<std::string>& environment)
    : process_(command, environment) {}

EngineHostSession::Reply EngineHostSession::request(const std::string& operation,
                                                    JSONValue::Object arguments) {
    const BridgeRequest request{UUID::random(), operation, std::move(arguments)};
    auto line = encodeLine(request);
    // The last character is dropped because send appends the line feed itself.
    line.pop_back();
    auto reply = send(line);
    // A mismatched id throws instead of returning, so a reply is never paired with the wrong
    // request.
    if (reply.done.id != request.id) throw std::runtime_error("the done event answers another request");
    for (const auto& event : reply.events)
        if (event.id != request.id) throw std::runtime_error("an event answers another request");
    return reply;
}

EngineHostSession::Reply EngineHostSession::send(const std::string& line) {
    if (!process_.write(line + "\n")) throw std::runtime_error("the engine host no longer reads");
    Reply reply;
    for (;;) {
        const auto text = process_.readLine();
        // No line means the output ended or readLine's default patience ran out.
        if (!text) throw std::runtime_error("the engine host ended or went silent before \"done\"");
        auto event = decodeLine<BridgeEvent>(*text);
        if (event.phase == "done") {
            reply.done = std::move(event);
            reply.doneLine = *text;
            return reply;
        }
        reply.events.push_back(std::move(event));
    }
}

std::string engineHostPath() {
    // The path is fixed at build time through the PYLUNE_ENGINE_HOST macro.
    return PYLUNE_ENGINE_HOST;
}
std::string withPhonePath() {
    return PYLUNE_WITH_PHONE;
}

} // namespace pylune::testing
