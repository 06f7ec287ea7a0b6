#include "wire/BridgeEvent.h"

namespace pylune::json {

BridgeEvent Coder<BridgeEvent>::read(const Json& value, std::string_view path) {
    const ObjectReader object(value, path);
    return {object.required<UUID>("id"), object.required<std::string>("phase"),
            object.required<EngineEnvelope>("result")};
}

Json Coder<BridgeEvent>::write(const BridgeEvent& event) {
    return Json{{"id", event.id.text()}, {"phase", event.phase}, {"result", json::write(event.result)}};
}

} // namespace pylune::json
