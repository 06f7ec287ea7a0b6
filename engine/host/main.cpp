// PyluneEngineHost: one request per line on standard input, event lines on standard output,
// exactly one "done" per line read. It takes no arguments and writes nothing anywhere else.

#include "device/PyluneEngine.h"
#include "error/MTPError.h"
#include "host/EventWriter.h"
#include "host/RequestReader.h"
#include "text/Unicode.h"
#include "wire/LineFraming.h"

#include <csignal>
#include <unistd.h>

namespace {

// An error text may end inside a UTF-8 sequence (a JSON reader quotes the bytes it read last):
// repaired, it can always be written.
pylune::EngineEnvelope failure(std::string_view code, std::string_view detail) {
    using pylune::text::repaired;
    return pylune::EngineEnvelope{repaired(code), repaired(detail), std::nullopt};
}

} // namespace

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
            done = failure(error.code(), error.detail());
        } catch (const std::exception& error) {
            done = failure(code::General, error.what());
        }
        writer.emit(id, "done", done);
    }
    engine.close();
    return 0;
}
