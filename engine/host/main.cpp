// PyluneEngineHost: one request per line on standard input, event lines on standard output,
// exactly one "done" per line read. It takes no arguments and writes nothing anywhere else.

#include "device/PyluneEngine.h"
#include "error/MTPError.h"
#include "host/EventWriter.h"
#include "host/RequestReader.h"
#include "wire/LineFraming.h"

#include <csignal>
#include <unistd.h>

int main() {
    using namespace pylune;
    // A closed pipe then fails the write as an error instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);

    PyluneEngine engine;
    RequestReader reader(STDIN_FILENO);
    const EventWriter writer(STDOUT_FILENO);

    while (auto line = reader.next()) {
        auto id = UUID::random();
        EngineEnvelope done;
        try {
            if (line->tooLarge) throw MTPError(code::General, "The engine request is too large.");
            const auto request = decodeLine<BridgeRequest>(line->text);
            id = request.id;
            done.data = engine.perform(request, [&](std::string_view phase, const JSONValue& data) {
                writer.emit(id, phase, EngineEnvelope{std::nullopt, std::nullopt, data});
            });
        } catch (const MTPError& error) {
            done = EngineEnvelope{error.code(), error.detail(), std::nullopt};
        } catch (const std::exception& error) {
            done = EngineEnvelope{std::string(code::General), std::string(error.what()), std::nullopt};
        }
        writer.emit(id, "done", done);
    }
    engine.close();
    return 0;
}
