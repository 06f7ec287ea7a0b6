#pragma once

#include "support/ChildProcess.h"
#include "wire/BridgeEvent.h"

#include <string>
#include <vector>

namespace pylune::testing {

// The real engine host program (possibly started through the phone rig) driven over its
// real pipes, one request line at a time.
class EngineHostSession {
public:
    struct Reply {
        std::vector<BridgeEvent> events; // intermediate events, in order
        BridgeEvent done;
        std::string doneLine; // as the engine host wrote it, without its line feed

        bool succeeded() const { return !done.result.errorType && !done.result.error; }
        JSONValue data() const { return done.result.data.value_or(JSONValue::null()); }
        std::string code() const { return done.result.errorType.value_or(""); }
        std::string detail() const { return done.result.error.value_or(""); }
        // The "fullPath" of every event of one phase.
        std::vector<std::string> paths(std::string_view phase) const;
    };

    explicit EngineHostSession(const std::vector<std::string>& command,
                               const std::vector<std::string>& environment = {});

    Reply request(const std::string& operation, JSONValue::Object arguments = {});
    // Sends one raw line (a line feed is added) and reads events up to the next "done".
    Reply send(const std::string& line);
    ChildProcess& process() { return process_; }

private:
    ChildProcess process_;
};

// Where the build put the programs (set by CMake for the test targets).
std::string engineHostPath();
std::string withPhonePath();

} // namespace pylune::testing
