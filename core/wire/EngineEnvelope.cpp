/*
 * Turns an event result into either its data or an MTPError, and converts envelopes to and from
 * JSON. checked runs throwIfFailed before handing back data, and its rvalue form moves the data
 * instead of copying it.
 */
#include "wire/EngineEnvelope.h"

#include "error/MTPError.h"

namespace pylune {

void EngineEnvelope::throwIfFailed() const {
    // A non-empty error text wins, coded by errorType or else General. A lone non-empty errorType
    // throws with itself as the text. Empty texts count as no failure.
    if (error && !error->empty()) throw MTPError(errorType.value_or(code::General), *error);
    if (errorType && !errorType->empty()) throw MTPError(*errorType, error.value_or(*errorType));
}

JSONValue EngineEnvelope::checked() const& {
    throwIfFailed();
    return data.value_or(JSONValue::null());
}

JSONValue EngineEnvelope::checked() && {
    throwIfFailed();
    return std::move(data).value_or(JSONValue::null());
}

namespace json {

EngineEnvelope Coder<EngineEnvelope>::read(const Json& value, std::string_view path) {
    const ObjectReader object(value, path);
    return {object.optional<std::string>("errorType"), object.optional<std::string>("error"),
            object.optional<JSONValue>("data")};
}

EngineEnvelope Coder<EngineEnvelope>::take(Json&& value, std::string_view path) {
    const ObjectReader object(value, path);
    EngineEnvelope envelope{
        object.optional<std::string>("errorType"), object.optional<std::string>("error"), {}};
    // A null data reads as absent, matching ObjectReader::optional in read.
    if (auto* data = member(value, "data"); data != nullptr && !data->is_null())
        envelope.data = JSONValue::fromJson(std::move(*data));
    return envelope;
}

Json Coder<EngineEnvelope>::write(const EngineEnvelope& envelope) {
    Json out = Json::object();
    // Absent fields are left out rather than written as null.
    put(out, "errorType", envelope.errorType);
    put(out, "error", envelope.error);
    put(out, "data", envelope.data);
    return out;
}

} // namespace json
} // namespace pylune
