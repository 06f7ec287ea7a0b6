#pragma once

#include "device/WalkResult.h"
#include "wire/JSONValue.h"

#include <functional>
#include <string_view>
#include <variant>

namespace pylune {

// What one request answers: a JSON value, or what a walk found, written as JSON text only
// when the "done" line is.
class EngineResult {
public:
    EngineResult(JSONValue value)
        : result_(std::move(value)) {}
    EngineResult(WalkResult walk)
        : result_(std::move(walk)) {}

    // The result's compact JSON text, in pieces. A value is encoded whole before its first
    // piece, so a value that cannot be written fails before anything is handed on.
    void write(const std::function<void(std::string_view)>& out) const;
    // The result as a JSON value (for callers in this process).
    JSONValue value() const;

private:
    std::variant<JSONValue, WalkResult> result_;
};

} // namespace pylune
