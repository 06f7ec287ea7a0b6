#pragma once

// Strict typed reading and writing of JSON through nlohmann::json. Every record of the system
// is read here: a wrong JSON type, a fraction in an integer field or a value outside the field's
// width fails with a JSONError naming the key; null and a missing key both mean absent.

#include "wire/JSONError.h"

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace pylune::json {

using Json = nlohmann::json;

// Specialised for every type that can be read from or written to JSON.
template <typename T>
struct Coder;

// Declares the reader and writer of a record (inside namespace pylune::json); the record's
// source file defines both.
#define PYLUNE_JSON_CODER(Type)                                                                              \
    template <>                                                                                              \
    struct Coder<Type> {                                                                                     \
        static Type read(const Json& value, std::string_view path);                                          \
        static Json write(const Type& record);                                                               \
    }

// The position of a value inside the text being read, for error messages.
std::string pathOf(std::string_view parent, std::string_view key);
std::string pathOf(std::string_view parent, std::size_t index);
[[noreturn]] void fail(std::string_view expected, std::string_view path);

template <typename T>
T read(const Json& value, std::string_view path = {}) {
    return Coder<T>::read(value, path);
}

template <typename T>
Json write(const T& value) {
    return Coder<T>::write(value);
}

// Reading out of a tree that is no longer needed: coders that can move parts of it out (so a
// large payload is not copied) do so.
template <typename T>
T take(Json&& value, std::string_view path = {}) {
    if constexpr (requires { Coder<T>::take(std::move(value), path); })
        return Coder<T>::take(std::move(value), path);
    else
        return Coder<T>::read(value, path);
}

// The member under `key` of an object, for taking it; nullptr when absent.
Json* member(Json& object, std::string_view key);

// Fails as writing the value would: on a NaN or infinite number, or text that is not UTF-8.
void requireWritable(const Json& value);

// Compact text, the one writer's settings for the whole system; fails on a NaN or infinite
// number and on text that is not UTF-8 instead of writing something else.
std::string dump(const Json& value);
// One JSON text; whitespace around the value is allowed, anything else fails.
Json parse(std::string_view text);
// The same, calling `callback` as nlohmann's parser does: what it returns false for is left out
// of the tree, so that a reader may take the elements of a long array one at a time.
Json parse(std::string_view text, const Json::parser_callback_t& callback);

// Required and optional members of a JSON object, by key.
class ObjectReader {
public:
    ObjectReader(const Json& value, std::string_view path);

    template <typename T>
    T required(std::string_view key) const {
        const Json* member = find(key);
        if (member == nullptr || member->is_null()) missing(key);
        return json::read<T>(*member, pathOf(path_, key));
    }

    template <typename T>
    std::optional<T> optional(std::string_view key) const {
        const Json* member = find(key);
        if (member == nullptr || member->is_null()) return std::nullopt;
        return json::read<T>(*member, pathOf(path_, key));
    }

private:
    const Json* find(std::string_view key) const;
    [[noreturn]] void missing(std::string_view key) const;

    const Json& object_;
    std::string path_;
};

template <>
struct Coder<bool> {
    static bool read(const Json& value, std::string_view path) {
        if (!value.is_boolean()) fail("a boolean", path);
        return value.get<bool>();
    }
    static Json write(bool value) { return value; }
};

template <>
struct Coder<std::string> {
    static std::string read(const Json& value, std::string_view path) {
        if (!value.is_string()) fail("a string", path);
        return value.get<std::string>();
    }
    static Json write(const std::string& value) { return value; }
};

template <>
struct Coder<double> {
    static double read(const Json& value, std::string_view path) {
        if (!value.is_number()) fail("a number", path);
        return value.get<double>();
    }
    static Json write(double value) { return value; }
};

std::string integerName(bool isSigned, int bits);

template <std::integral T>
requires(!std::same_as<T, bool>) struct Coder<T> {
    static T read(const Json& value, std::string_view path) {
        if (value.is_number_unsigned()) {
            const auto n = value.get<std::uint64_t>();
            if (std::in_range<T>(n)) return static_cast<T>(n);
        } else if (value.is_number_integer()) {
            const auto n = value.get<std::int64_t>();
            if (std::in_range<T>(n)) return static_cast<T>(n);
        } else if (value.is_number_float()) {
            // A whole number written with a fraction (1.0) still reads; 2.5 does not.
            const auto n = value.get<double>();
            if (std::isfinite(n) && std::trunc(n) == n &&
                n >= static_cast<double>(std::numeric_limits<T>::min()) &&
                n < std::ldexp(1.0, std::numeric_limits<T>::digits))
                return static_cast<T>(n);
        }
        fail(integerName(std::is_signed_v<T>, std::numeric_limits<T>::digits + (std::is_signed_v<T> ? 1 : 0)),
             path);
    }
    static Json write(T value) { return value; }
};

template <typename T>
struct Coder<std::vector<T>> {
    static std::vector<T> read(const Json& value, std::string_view path) {
        if (!value.is_array()) fail("an array", path);
        std::vector<T> out;
        out.reserve(value.size());
        for (std::size_t i = 0; i < value.size(); ++i)
            out.push_back(json::read<T>(value[i], pathOf(path, i)));
        return out;
    }
    static Json write(const std::vector<T>& values) {
        Json out = Json::array();
        for (const auto& v : values)
            out.push_back(json::write(v));
        return out;
    }
};

// Writes `key` only when the optional holds a value.
template <typename T>
void put(Json& object, const char* key, const std::optional<T>& value) {
    if (value) object[key] = json::write(*value);
}

} // namespace pylune::json
