#pragma once

#include "device/EngineResult.h"
#include "wire/BridgeEvent.h"

#include <string_view>

namespace pylune {

// Writes event lines to the engine host's standard output. An event that cannot be encoded
// or written means the application is gone or cannot understand us: the program then ends
// with status 74, once whatever it has in flight with the phone has been let go.
class EventWriter {
public:
    static constexpr int failureStatus = 74;

    explicit EventWriter(int descriptor)
        : descriptor_(descriptor) {}

    // One event line, written whole; false when it could not be.
    [[nodiscard]] bool emit(const UUID& id, std::string_view phase, const EngineEnvelope& result) const;
    // The "done" line of a request that succeeded, its result written as it is encoded, in
    // pieces: the same bytes as `emit` with the result as data would write.
    [[nodiscard]] bool done(const UUID& id, const EngineResult& result) const;

private:
    bool writeAll(std::string_view bytes) const;

    int descriptor_;
};

} // namespace pylune
