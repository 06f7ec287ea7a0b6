// PyluneEngineHost: one request per line on standard input, event lines on standard output,
// exactly one "done" per line read. It takes no arguments and writes nothing anywhere else.

#include "device/PyluneEngine.h"
#include "error/MTPError.h"
#include "host/EventWriter.h"
#include "host/RequestReader.h"
#include "host/StopRequest.h"
#include "text/Unicode.h"
#include "wire/LineFraming.h"

#include <csignal>
#include <cstdlib>
#include <optional>
#include <unistd.h>

namespace {

// An error text may end inside a UTF-8 sequence (a JSON reader quotes the bytes it last read):
// repaired, it can always be written.
pylune::EngineEnvelope failure(std::string_view code, std::string_view detail) {
    using pylune::text::repaired;
    return pylune::EngineEnvelope{repaired(code), repaired(detail), std::nullopt};
}

// The events of one request, written under its id. Once one cannot be written the operation
// stops at its next step, leaving the phone in step.
class RequestEvents final : public pylune::EngineEvents {
public:
    RequestEvents(pylune::EventWriter& writer, pylune::StopRequest& stop, const pylune::UUID& id)
        : writer_(writer)
        , stop_(stop)
        , id_(id) {}

    void event(std::string_view phase, const pylune::JSONValue& data) override {
        if (!writer_.emit(id_, phase, pylune::EngineEnvelope{std::nullopt, std::nullopt, data}))
            stop_.outputLost();
    }
    void pathEvent(std::string_view phase, std::string_view fullPath) override {
        if (!writer_.hold(id_, phase, fullPath)) stop_.outputLost();
    }

private:
    pylune::EventWriter& writer_;
    pylune::StopRequest& stop_;
    const pylune::UUID& id_;
};

} // namespace

int main() {
    using namespace pylune;
    // A closed pipe then fails the write as an error instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);
    // A file that reaches the size limit then fails its write (EFBIG), as a full disk does,
    // instead of ending the process in the middle of a download.
    std::signal(SIGXFSZ, SIG_IGN);

    EventWriter writer(STDOUT_FILENO);
    RequestReader reader(STDIN_FILENO, StopRequest::wakeDescriptor());
    StopRequest stop(STDIN_FILENO, reader, writer);
    PyluneEngine engine;
    engine.setStopSignal(&stop);

    while (auto line = reader.next()) {
        auto id = UUID::random();
        std::optional<EngineResult> result;
        EngineEnvelope failed;
        try {
            if (line->tooLarge) throw MTPError(code::General, "The engine request is too large.");
            const auto request = decodeLine<BridgeRequest>(line->text);
            id = request.id;
            // Answered under its own id, but not run: what its texts said is no longer known.
            if (!line->wasUTF8) throw MTPError(code::General, "The engine request is not UTF-8 text.");
            RequestEvents events(writer, stop, id);
            result = engine.respond(request, events);
        } catch (const MTPError& error) {
            failed = failure(error.code(), error.detail());
        } catch (const std::exception& error) {
            failed = failure(code::General, error.what());
        }
        if (StopRequest::signalled()) break;
        // Nothing more is written once the application is gone, and the connection is not closed.
        const bool written = result ? writer.done(id, *result) : writer.emit(id, phase::Done, failed);
        if (stop.outputIsLost() || !written) std::_Exit(EventWriter::failureStatus);
    }
    // The phone's session is closed even when stopping: a phone that finds one left open may
    // answer the next program's OpenSession with a container it cannot read.
    engine.setStopSignal(nullptr);
    engine.close();
    if (StopRequest::signalled()) StopRequest::endBySignal();
    return 0;
}
