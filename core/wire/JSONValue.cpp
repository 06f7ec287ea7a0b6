/*
 * Wraps one JSON library tree as a value of eight cases. The factories build trees directly, and
 * fromJson normalizes numbers that come from elsewhere. kindOf folds the library's own types into
 * those cases, so kind, the as-accessors and equality all agree: integer(5) and whole(5) compare
 * equal. Accessors check the case first and throw JSONError through wrongCase.
 */
#include "wire/JSONValue.h"

#include <cmath>
#include <limits>

namespace pylune {
namespace {

using Json = nlohmann::json;
using Type = Json::value_t;

// What JSON text reading does to a number: a double that stands for exactly one whole number
// (42.0) is an integer; anything else stays a double.
void normalize(Json& value) {
    switch (value.type()) {
    case Type::number_float: {
        const auto number = value.get<double>();
        // Only finite doubles with no fraction and a magnitude of at most 2^53 become integers,
        // since every whole number in that range is exact as a double: 42.0 becomes 42, while 2.5,
        // 1e300 and NaN stay doubles.
        if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) <= 0x1p53)
            value = static_cast<std::int64_t>(number);
        break;
    }
    case Type::array:
    case Type::object:
        for (auto& member : value)
            normalize(member);
        break;
    default:
        break;
    }
}

bool fitsSigned(const Json& value) {
    // Called only for unsigned library numbers: 2^63 − 1 fits, but 2^63 does not and stays
    // unsignedInteger.
    return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
}

JSONValue::Kind kindOf(const Json& value) {
    using Kind = JSONValue::Kind;
    switch (value.type()) {
    case Type::object:
        return Kind::object;
    case Type::array:
        return Kind::array;
    case Type::string:
        return Kind::string;
    case Type::number_integer:
        return Kind::integer;
    case Type::number_unsigned:
        return fitsSigned(value) ? Kind::integer : Kind::unsignedInteger;
    case Type::number_float:
        return Kind::number;
    case Type::boolean:
        return Kind::boolean;
    case Type::null:
    case Type::discarded:
    case Type::binary:
        break;
    }
    return Kind::null;
}

// Same case and equal payloads; integers never equal doubles, doubles compare as IEEE does.
bool same(const Json& a, const Json& b) {
    using Kind = JSONValue::Kind;
    // Kinds are compared first, so 1 and 1.0 differ, while a 5 stored unsigned and a 5 stored
    // signed are both integer and compare equal.
    const auto kind = kindOf(a);
    if (kind != kindOf(b)) return false;
    switch (kind) {
    case Kind::object: {
        // Keys are unique, so equal sizes plus every key of a found in b with an equal value means
        // the key sets match.
        if (a.size() != b.size()) return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            const auto other = b.find(it.key());
            if (other == b.end() || !same(*it, *other)) return false;
        }
        return true;
    }
    case Kind::array:
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!same(a[i], b[i])) return false;
        return true;
    case Kind::string:
        return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    case Kind::integer:
        return a.get<std::int64_t>() == b.get<std::int64_t>();
    case Kind::unsignedInteger:
        return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    case Kind::number:
        // IEEE comparison: NaN never equals itself, and 0.0 equals -0.0.
        return a.get<double>() == b.get<double>();
    case Kind::boolean:
        return a.get<bool>() == b.get<bool>();
    case Kind::null:
        return true;
    }
    return false;
}

[[noreturn]] void wrongCase(const char* expected) {
    throw JSONError(std::string("Expected ") + expected + " as the JSON value.");
}

} // namespace

JSONValue JSONValue::object(Object members) {
    Json out = Json::object();
    // Members is taken by value, so each member's tree is moved into the new object rather than
    // copied.
    for (auto& [key, member] : members)
        out[key] = std::move(member.value_);
    return JSONValue(std::move(out));
}

JSONValue JSONValue::array(Array elements) {
    Json out = Json::array();
    for (auto& element : elements)
        out.push_back(std::move(element.value_));
    return JSONValue(std::move(out));
}

JSONValue JSONValue::string(std::string text) {
    return JSONValue(Json(std::move(text)));
}
JSONValue JSONValue::integer(std::int64_t value) {
    return JSONValue(Json(value));
}
JSONValue JSONValue::number(double value) {
    return JSONValue(Json(value));
}
JSONValue JSONValue::boolean(bool value) {
    return JSONValue(Json(value));
}

JSONValue JSONValue::whole(std::uint64_t value) {
    // Values up to 2^63 − 1 are stored signed; only 2^63 and above, such as 2^64 − 1, keep the
    // unsigned library type.
    if (std::in_range<std::int64_t>(value)) return integer(static_cast<std::int64_t>(value));
    return JSONValue(Json(value));
}

JSONValue JSONValue::strings(const std::vector<std::string>& texts) {
    Json out = Json::array();
    for (const auto& text : texts)
        out.push_back(text);
    return JSONValue(std::move(out));
}

JSONValue JSONValue::fromJson(nlohmann::json value) {
    // Binary and discarded trees have no case of their own, so they are refused before
    // normalizing.
    if (value.is_binary() || value.is_discarded()) throw JSONError("Binary JSON values are not supported.");
    normalize(value);
    return JSONValue(std::move(value));
}

JSONValue::Kind JSONValue::kind() const {
    return kindOf(value_);
}

JSONValue::Object JSONValue::asObject() const {
    if (!value_.is_object()) wrongCase("an object");
    Object out;
    for (auto it = value_.begin(); it != value_.end(); ++it)
        out.emplace(it.key(), JSONValue(*it));
    return out;
}

JSONValue::Array JSONValue::asArray() const {
    if (!value_.is_array()) wrongCase("an array");
    Array out;
    out.reserve(value_.size());
    for (const auto& element : value_)
        out.push_back(JSONValue(element));
    return out;
}

const std::string& JSONValue::asString() const {
    if (!value_.is_string()) wrongCase("a string");
    return value_.get_ref<const std::string&>();
}

std::int64_t JSONValue::asInteger() const {
    // Checked through kind() so that a value stored unsigned but within the signed range still
    // reads as an integer; a double, even number(3.0), throws.
    if (kind() != Kind::integer) wrongCase("an integer");
    return value_.get<std::int64_t>();
}

double JSONValue::asNumber() const {
    // Only doubles pass: an integer such as 3 throws here.
    if (!value_.is_number_float()) wrongCase("a number");
    return value_.get<double>();
}

bool JSONValue::asBoolean() const {
    if (!value_.is_boolean()) wrongCase("a boolean");
    return value_.get<bool>();
}

std::optional<JSONValue> JSONValue::find(std::string_view key) const {
    // A value that is not an object gives nothing instead of throwing, unlike the as-accessors.
    if (!value_.is_object()) return std::nullopt;
    const auto it = value_.find(key);
    if (it == value_.end()) return std::nullopt;
    return JSONValue(*it);
}

bool operator==(const JSONValue& a, const JSONValue& b) {
    return same(a.value_, b.value_);
}

} // namespace pylune
