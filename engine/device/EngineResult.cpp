/*
 * Gives out a request's result in whichever form the variant holds: a walk writes or encodes
 * itself, and a JSON value is written as its text.
 */
#include "device/EngineResult.h"

namespace pylune {

void EngineResult::write(const std::function<void(std::string_view)>& out) const {
    if (const auto* walk = std::get_if<WalkResult>(&result_))
        walk->write(out);
    else
        out(std::get<JSONValue>(result_).text());
}

JSONValue EngineResult::value() const {
    if (const auto* walk = std::get_if<WalkResult>(&result_)) return JSONValue::encode(walk->files());
    return std::get<JSONValue>(result_);
}

} // namespace pylune
