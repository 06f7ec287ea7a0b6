#pragma once

#include "wire/BridgeRequest.h"
#include "wire/EngineEnvelope.h"

#include <string>

namespace pylune {

// One event line, engine host to application. "done" ends a request; any other phase
// ("progress", "preprocess") is an intermediate event.
struct BridgeEvent {
    UUID id;
    std::string phase;
    EngineEnvelope result;
};

namespace phase {
inline constexpr const char* Done = "done";
inline constexpr const char* Progress = "progress";
inline constexpr const char* Preprocess = "preprocess";
} // namespace phase

namespace json {
PYLUNE_JSON_CODER(BridgeEvent);
} // namespace json

} // namespace pylune
