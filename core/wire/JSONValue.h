#pragma once

#include "wire/JSONCoding.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pylune {

// One JSON value as a tagged union: every operation argument, result and event payload.
// Whole numbers stay exact: `integer` holds the signed 64-bit range and `unsignedInteger` the
// whole numbers above it up to 2^64 − 1 (phones report 0xFFFFFFFFFFFFFFFF for unknown
// capacities); `number` is a double and never equals an integer of the same value.
//
// The value lives in the JSON library's own tree, so that a large listing read from the pipe
// is neither converted nor copied on its way to the records it holds.
class JSONValue {
public:
    using Object = std::map<std::string, JSONValue, std::less<>>;
    using Array = std::vector<JSONValue>;

    enum class Kind { object, array, string, integer, unsignedInteger, number, boolean, null };

    JSONValue() = default; // null

    static JSONValue object(Object members = {});
    static JSONValue array(Array elements = {});
    static JSONValue string(std::string text);
    static JSONValue integer(std::int64_t value);
    // Any whole number from 0 to 2^64 − 1: `integer` when it fits the signed range.
    static JSONValue whole(std::uint64_t value);
    static JSONValue number(double value);
    static JSONValue boolean(bool value);
    static JSONValue null() { return {}; }
    // An array of one `string` per text, in order.
    static JSONValue strings(const std::vector<std::string>& texts);

    Kind kind() const;
    bool isNull() const { return value_.is_null(); }

    // Payload access; each throws JSONError when the value is of another case. Objects and
    // arrays are handed out as copies.
    Object asObject() const;
    Array asArray() const;
    const std::string& asString() const;
    std::int64_t asInteger() const;
    double asNumber() const;
    bool asBoolean() const;

    // A copy of the member under `key` of an object; nothing when there is none (also for a
    // value that is no object).
    std::optional<JSONValue> find(std::string_view key) const;

    // The typed value this JSON value stands for: what writing it as JSON text and reading
    // that text as `T` gives (and the same failures), without the detour through text.
    // `path` names the value in error messages.
    template <typename T>
    T decode(std::string_view path = {}) const {
        json::requireWritable(value_);
        return json::read<T>(value_, path);
    }

    // The JSON value of a record: what writing it as JSON text and reading the text back gives.
    template <typename T>
    static JSONValue encode(const T& record) {
        auto written = json::write(record);
        json::requireWritable(written);
        return fromJson(std::move(written));
    }

    const nlohmann::json& toJson() const { return value_; }
    // As JSON text would read back: whole doubles up to 2^53 become integers.
    static JSONValue fromJson(nlohmann::json value);

    // Compact JSON text of this value alone.
    std::string text() const { return json::dump(value_); }
    static JSONValue parse(std::string_view text) { return fromJson(json::parse(text)); }

    friend bool operator==(const JSONValue& a, const JSONValue& b);

private:
    explicit JSONValue(nlohmann::json value)
        : value_(std::move(value)) {}

    nlohmann::json value_;
};

namespace json {
template <>
struct Coder<JSONValue> {
    static JSONValue read(const Json& value, std::string_view) { return JSONValue::fromJson(value); }
    static JSONValue take(Json&& value, std::string_view) { return JSONValue::fromJson(std::move(value)); }
    static Json write(const JSONValue& value) { return value.toJson(); }
};
} // namespace json

} // namespace pylune
