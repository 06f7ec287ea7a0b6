#pragma once

#include "wire/JSONValue.h"
#include "wire/UUID.h"

#include <string>

namespace pylune {

// One request line, application to engine host.
struct BridgeRequest {
    UUID id;
    std::string operation;
    JSONValue::Object arguments;
};

namespace json {
template <>
struct Coder<UUID> {
    static UUID read(const Json& value, std::string_view path);
    static Json write(const UUID& id) { return id.text(); }
};

PYLUNE_JSON_CODER(BridgeRequest);
} // namespace json

} // namespace pylune
