#pragma once

#include "wire/JSONValue.h"

#include <optional>
#include <string>

namespace pylune {

// The result an event carries: an error (code and detail) or data, each optional.
struct EngineEnvelope {
    std::optional<std::string> errorType;
    std::optional<std::string> error;
    std::optional<JSONValue> data; // present-and-null is written as "data":null

    // Throws the MTPError the texts describe, when they describe one.
    void throwIfFailed() const;
    // The event's outcome: its data (null when absent), or the MTPError its texts describe.
    JSONValue checked() const&;
    // The same, moving the data out: it may be a listing of megabytes.
    JSONValue checked() &&;
};

namespace json {
template <>
struct Coder<EngineEnvelope> {
    static EngineEnvelope read(const Json& value, std::string_view path);
    // Moves the data out instead of copying it.
    static EngineEnvelope take(Json&& value, std::string_view path);
    static Json write(const EngineEnvelope& record);
};
} // namespace json

} // namespace pylune
