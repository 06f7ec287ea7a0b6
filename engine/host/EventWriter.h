#pragma once

#include "device/EngineResult.h"
#include "wire/BridgeEvent.h"

#include <optional>
#include <string>
#include <string_view>

namespace pylune {

// Writes event lines to the engine host's standard output. An event that cannot be encoded
// or written means the application is gone or cannot understand us: the program then ends
// with status 74, once whatever it has in flight with the phone has been let go.
//
// The events of a listing, one per item, are held and written together, in pieces: the
// engine flushes them before each transaction, so none waits here while it waits on the
// phone. Every other event is written at once, with what is held before it.
class EventWriter {
public:
    static constexpr int failureStatus = 74;

    explicit EventWriter(int descriptor)
        : descriptor_(descriptor) {}

    // One event line, written whole; false when it could not be.
    [[nodiscard]] bool emit(const UUID& id, std::string_view phase, const EngineEnvelope& result);
    // The line `emit` writes for an event whose data is {"fullPath": `fullPath`}, made
    // without a JSON tree and held until the next `flush` or until a piece of output is full.
    // False when it cannot be written (nothing of it is then held).
    [[nodiscard]] bool hold(const UUID& id, std::string_view phase, std::string_view fullPath);
    // Writes the lines held; false when they could not be.
    [[nodiscard]] bool flush();
    // The "done" line of a request that succeeded, its result written as it is encoded, in
    // pieces: the same bytes as `emit` with the result as data would write.
    [[nodiscard]] bool done(const UUID& id, const EngineResult& result);

private:
    bool writeAll(std::string_view bytes) const;

    // The start of the line `hold` writes last, up to the path.
    struct Prefix {
        UUID id;
        std::string phase;
        std::string text;
    };

    int descriptor_;
    std::string held_;
    std::optional<Prefix> heldPrefix_;
};

} // namespace pylune
