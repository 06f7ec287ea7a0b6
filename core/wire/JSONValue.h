#pragma once

#include "wire/JSONCoding.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace pylune {

// One JSON value as a tagged union: every operation argument, result and event payload.
// Whole numbers stay exact: `integer` holds the signed 64-bit range and `unsignedInteger` the
// whole numbers above it up to 2^64 − 1 (phones report 0xFFFFFFFFFFFFFFFF for unknown
// capacities); `number` is a double and never equals an integer of the same value.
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

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    bool isNull() const { return kind() == Kind::null; }

    // Payload access; each throws JSONError when the value is of another case.
    const Object& asObject() const;
    const Array& asArray() const;
    const std::string& asString() const;
    std::int64_t asInteger() const;
    double asNumber() const;
    bool asBoolean() const;

    // The member under `key` of an object, or nullptr (also for a value that is no object).
    const JSONValue* find(std::string_view key) const;

    // The typed value this JSON value stands for, by writing it as JSON text and reading
    // that text as `T`; fails with JSONError as the writer or the reader does.
    // `path` names the value in error messages.
    template <typename T>
    T decode(std::string_view path = {}) const {
        return json::read<T>(json::parse(json::dump(toJson())), path);
    }

    // The JSON value of a record, by writing it as JSON text and reading the text back.
    template <typename T>
    static JSONValue encode(const T& record) {
        return fromJson(json::parse(json::dump(json::write(record))));
    }

    nlohmann::json toJson() const;
    static JSONValue fromJson(const nlohmann::json& value);

    // Compact JSON text of this value alone.
    std::string text() const { return json::dump(toJson()); }
    static JSONValue parse(std::string_view text) { return fromJson(json::parse(text)); }

    friend bool operator==(const JSONValue&, const JSONValue&) = default;

private:
    using Storage =
        std::variant<Object, Array, std::string, std::int64_t, std::uint64_t, double, bool, std::nullptr_t>;
    explicit JSONValue(Storage storage)
        : storage_(std::move(storage)) {}

    Storage storage_{nullptr};
};

namespace json {
template <>
struct Coder<JSONValue> {
    static JSONValue read(const Json& value, std::string_view) { return JSONValue::fromJson(value); }
    static Json write(const JSONValue& value) { return value.toJson(); }
};
} // namespace json

} // namespace pylune
