#include "wire/JSONCoding.h"

namespace pylune::json {

std::string pathOf(std::string_view parent, std::string_view key) {
    if (parent.empty()) return std::string(key);
    std::string out(parent);
    out += '.';
    out += key;
    return out;
}

std::string pathOf(std::string_view parent, std::size_t index) {
    return std::string(parent) + "[" + std::to_string(index) + "]";
}

void fail(std::string_view expected, std::string_view path) {
    std::string message = "Expected ";
    message += expected;
    if (path.empty()) {
        message += " as the JSON value.";
    } else {
        message += " at “";
        message += path;
        message += "”.";
    }
    throw JSONError(message);
}

std::string integerName(bool isSigned, int bits) {
    return std::string(isSigned ? "a signed " : "an unsigned ") + std::to_string(bits) + "-bit integer";
}

namespace {

void requireFinite(const Json& value) {
    switch (value.type()) {
    case Json::value_t::number_float:
        if (!std::isfinite(value.get<double>()))
            throw JSONError("A number that is not finite cannot be written as JSON.");
        break;
    case Json::value_t::array:
    case Json::value_t::object:
        for (const auto& member : value)
            requireFinite(member);
        break;
    default:
        break;
    }
}

} // namespace

std::string dump(const Json& value) {
    requireFinite(value);
    try {
        return value.dump();
    } catch (const Json::exception&) {
        throw JSONError("A text that is not valid UTF-8 cannot be written as JSON.");
    }
}

Json parse(std::string_view text) {
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& error) {
        std::string_view reason = error.what();
        // nlohmann prefixes its own exception id; the reason after it is what people need.
        if (const auto end = reason.find("] "); end != std::string_view::npos) reason.remove_prefix(end + 2);
        throw JSONError("The text is not valid JSON: " + std::string(reason));
    }
}

ObjectReader::ObjectReader(const Json& value, std::string_view path)
    : object_(value)
    , path_(path) {
    if (!value.is_object()) fail("an object", path);
}

const Json* ObjectReader::find(std::string_view key) const {
    const auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
}

void ObjectReader::missing(std::string_view key) const {
    throw JSONError("Missing key “" + pathOf(path_, key) + "”.");
}

} // namespace pylune::json
