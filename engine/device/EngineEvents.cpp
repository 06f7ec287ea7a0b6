/*
 * By default, builds a one-key JSON object from the path and sends it through event().
 */
#include "device/EngineEvents.h"

namespace pylune {

void EngineEvents::pathEvent(std::string_view phase, std::string_view fullPath) {
    event(phase, JSONValue::object({{"fullPath", JSONValue::string(std::string(fullPath))}}));
}

} // namespace pylune
