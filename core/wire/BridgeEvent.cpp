/*
 * Converts event lines between JSON and BridgeEvent. read copies the result, take moves its data
 * out of a tree that is no longer needed, and write always emits all three keys.
 */
#include "wire/BridgeEvent.h"

namespace pylune::json {

BridgeEvent Coder<BridgeEvent>::read(const Json& value, std::string_view path) {
    const ObjectReader object(value, path);
    return {object.required<UUID>("id"), object.required<std::string>("phase"),
            object.required<EngineEnvelope>("result")};
}

BridgeEvent Coder<BridgeEvent>::take(Json&& value, std::string_view path) {
    const ObjectReader object(value, path);
    auto id = object.required<UUID>("id");
    auto phase = object.required<std::string>("phase");
    auto* result = member(value, "result");
    // A null result counts as missing, as in ObjectReader::required, so take fails with the same
    // message read gives.
    if (result == nullptr || result->is_null())
        throw JSONError("Missing key “" + pathOf(path, "result") + "”.");
    return {id, std::move(phase), json::take<EngineEnvelope>(std::move(*result), pathOf(path, "result"))};
}

Json Coder<BridgeEvent>::write(const BridgeEvent& event) {
    return Json{{"id", event.id.text()}, {"phase", event.phase}, {"result", json::write(event.result)}};
}

} // namespace pylune::json
