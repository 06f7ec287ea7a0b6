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
template <>
struct Coder<BridgeEvent> {
    static BridgeEvent read(const Json& value, std::string_view path);
    // Moves the result's data out instead of copying it.
    static BridgeEvent take(Json&& value, std::string_view path);
    static Json write(const BridgeEvent& record);
};
} // namespace json

} // namespace pylune
