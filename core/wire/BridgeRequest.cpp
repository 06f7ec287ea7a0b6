/*
 * Reads and writes request lines. The id must be a string that UUID::parse accepts, and arguments
 * must be a JSON object.
 */
#include "wire/BridgeRequest.h"

namespace pylune::json {

UUID Coder<UUID>::read(const Json& value, std::string_view path) {
    if (value.is_string())
        if (auto id = UUID::parse(value.get_ref<const std::string&>())) return *id;
    fail("a UUID", path);
}

BridgeRequest Coder<BridgeRequest>::read(const Json& value, std::string_view path) {
    const ObjectReader object(value, path);
    // Read first as any value, so that a non-object fails with a message naming the "arguments"
    // key.
    auto arguments = object.required<JSONValue>("arguments");
    if (arguments.kind() != JSONValue::Kind::object) fail("an object", pathOf(path, "arguments"));
    return {object.required<UUID>("id"), object.required<std::string>("operation"), arguments.asObject()};
}

Json Coder<BridgeRequest>::write(const BridgeRequest& request) {
    return Json{{"id", request.id.text()},
                {"operation", request.operation},
                {"arguments", JSONValue::object(request.arguments).toJson()}};
}

} // namespace pylune::json
