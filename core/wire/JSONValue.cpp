#include "wire/JSONValue.h"

#include <cmath>
#include <limits>

namespace pylune {

JSONValue JSONValue::object(Object members) {
    return JSONValue(Storage(std::move(members)));
}
JSONValue JSONValue::array(Array elements) {
    return JSONValue(Storage(std::move(elements)));
}
JSONValue JSONValue::string(std::string text) {
    return JSONValue(Storage(std::move(text)));
}
JSONValue JSONValue::integer(std::int64_t value) {
    return JSONValue(Storage(value));
}
JSONValue JSONValue::number(double value) {
    return JSONValue(Storage(value));
}
JSONValue JSONValue::boolean(bool value) {
    return JSONValue(Storage(value));
}

JSONValue JSONValue::whole(std::uint64_t value) {
    if (std::in_range<std::int64_t>(value)) return integer(static_cast<std::int64_t>(value));
    return JSONValue(Storage(value));
}

JSONValue JSONValue::strings(const std::vector<std::string>& texts) {
    Array out;
    out.reserve(texts.size());
    for (const auto& text : texts)
        out.push_back(string(text));
    return array(std::move(out));
}

namespace {
template <typename T>
const T& payload(const auto& storage, const char* expected) {
    if (const auto* value = std::get_if<T>(&storage)) return *value;
    throw JSONError(std::string("Expected ") + expected + " as the JSON value.");
}
} // namespace

const JSONValue::Object& JSONValue::asObject() const {
    return payload<Object>(storage_, "an object");
}
const JSONValue::Array& JSONValue::asArray() const {
    return payload<Array>(storage_, "an array");
}
const std::string& JSONValue::asString() const {
    return payload<std::string>(storage_, "a string");
}
std::int64_t JSONValue::asInteger() const {
    return payload<std::int64_t>(storage_, "an integer");
}
double JSONValue::asNumber() const {
    return payload<double>(storage_, "a number");
}
bool JSONValue::asBoolean() const {
    return payload<bool>(storage_, "a boolean");
}

const JSONValue* JSONValue::find(std::string_view key) const {
    const auto* members = std::get_if<Object>(&storage_);
    if (members == nullptr) return nullptr;
    const auto it = members->find(key);
    return it == members->end() ? nullptr : &it->second;
}

nlohmann::json JSONValue::toJson() const {
    return std::visit(
        [](const auto& value) -> nlohmann::json {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, Object>) {
                auto out = nlohmann::json::object();
                for (const auto& [key, member] : value)
                    out[key] = member.toJson();
                return out;
            } else if constexpr (std::is_same_v<T, Array>) {
                auto out = nlohmann::json::array();
                for (const auto& element : value)
                    out.push_back(element.toJson());
                return out;
            } else {
                return nlohmann::json(value);
            }
        },
        storage_);
}

JSONValue JSONValue::fromJson(const nlohmann::json& value) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
    case Type::null:
    case Type::discarded:
        return {};
    case Type::boolean:
        return boolean(value.get<bool>());
    case Type::number_integer:
        return integer(value.get<std::int64_t>());
    case Type::number_unsigned:
        return whole(value.get<std::uint64_t>());
    case Type::number_float: {
        // A whole number written with a fraction (42.0) is an integer, as it reads where an
        // integer is expected; only up to 2^53, where a double still stands for exactly one
        // whole number. Anything else stays a double.
        const auto number = value.get<double>();
        if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) <= 0x1p53)
            return integer(static_cast<std::int64_t>(number));
        return JSONValue::number(number);
    }
    case Type::string:
        return string(value.get<std::string>());
    case Type::object: {
        Object members;
        for (const auto& [key, member] : value.items())
            members.emplace(key, fromJson(member));
        return object(std::move(members));
    }
    case Type::array: {
        Array elements;
        elements.reserve(value.size());
        for (const auto& element : value)
            elements.push_back(fromJson(element));
        return array(std::move(elements));
    }
    case Type::binary:
        break;
    }
    throw JSONError("Binary JSON values are not supported.");
}

} // namespace pylune
