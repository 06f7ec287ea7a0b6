#pragma once

#include "wire/BridgeEvent.h"

#include <string_view>

namespace pylune {

// Writes event lines to the engine host's standard output. An event that cannot be encoded
// or written ends the process with status 74 at once: the application is gone or cannot
// understand us, and nothing else is worth doing.
class EventWriter {
public:
    static constexpr int failureStatus = 74;

    explicit EventWriter(int descriptor)
        : descriptor_(descriptor) {}

    void emit(const UUID& id, std::string_view phase, const EngineEnvelope& result) const;

private:
    int descriptor_;
};

} // namespace pylune
