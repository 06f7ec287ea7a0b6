/*
 * Supports the typed JSON readers: it builds the dotted paths that errors name, raises JSONErrors
 * for bad values, checks a tree before dumping it, and limits nesting before nlohmann parses.
 * ObjectReader holds a reference to the object it wraps, so that object must outlive the reader.
 */
#include "wire/JSONCoding.h"

#include "text/Unicode.h"

namespace pylune::json {

std::string pathOf(std::string_view parent, std::string_view key) {
    // An empty parent is the top level. pathOf("", "id") is "id", pathOf("event", "id") is
    // "event.id", and an index gives "items[3]".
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
    // integerName(false, 16) gives "an unsigned 16-bit integer".
    return std::string(isSigned ? "a signed " : "an unsigned ") + std::to_string(bits) + "-bit integer";
}

void requireWritable(const Json& value) {
    // Recurses through objects and arrays and checks keys as well as values. Integers, booleans
    // and null cannot fail.
    switch (value.type()) {
    case Json::value_t::number_float:
        if (!std::isfinite(value.get<double>()))
            throw JSONError("A number that is not finite cannot be written as JSON.");
        break;
    case Json::value_t::string:
        if (!text::isValidUTF8(value.get_ref<const std::string&>())) throwNotUTF8();
        break;
    case Json::value_t::object:
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!text::isValidUTF8(it.key())) throwNotUTF8();
            requireWritable(*it);
        }
        break;
    case Json::value_t::array:
        for (const auto& element : value)
            requireWritable(element);
        break;
    default:
        break;
    }
}

Json* member(Json& object, std::string_view key) {
    // Unlike ObjectReader, a non-object gives nullptr instead of failing, and the caller reports
    // it.
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::string dump(const Json& value) {
    // nlohmann's dump writes a non-finite number as null, so the check must come first for such a
    // number to fail.
    requireWritable(value);
    try {
        return value.dump();
    } catch (const Json::exception&) {
        // Any error dump still raises is reported as text that is not UTF-8.
        throwNotUTF8();
    }
}

namespace {

// Our own tree walks recurse, so a line of a million "[" would overflow the stack long before
// it reached the size limit. No record of ours nests more than a handful of levels.
constexpr int maximumDepth = 512;

void requireShallow(std::string_view text) {
    // Counts only brackets outside strings and skips escaped characters, so "[\"[\"]" reaches
    // depth 1. Closers are not matched, so unbalanced text is left for the parser to reject.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // The 513th open bracket fails before any tree is built.
            if (++depth > maximumDepth)
                throw JSONError("The text is not valid JSON: it nests deeper than " +
                                std::to_string(maximumDepth) + " levels.");
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
}

} // namespace

Json parse(std::string_view text) {
    return parse(text, nullptr);
}

Json parse(std::string_view text, const Json::parser_callback_t& callback) {
    // Runs before parsing, so no tree deep enough to overflow the recursive walks such as
    // requireWritable is ever built.
    requireShallow(text);
    try {
        return Json::parse(text.begin(), text.end(), callback);
    } catch (const Json::exception& error) {
        // Not only syntax errors: a number beyond every double (1e400) fails as out of range.
        std::string_view reason = error.what();
        // nlohmann prefixes its own exception id; the reason after it is what people need.
        if (const auto end = reason.find("] "); end != std::string_view::npos) reason.remove_prefix(end + 2);
        throw JSONError("The text is not valid JSON: " + std::string(reason));
    }
}

ObjectReader::ObjectReader(const Json& value, std::string_view path)
    : object_(value)
    , path_(path) {
    // Checked once here, so find, required and optional may treat object_ as an object.
    if (!value.is_object()) fail("an object", path);
}

const Json* ObjectReader::find(std::string_view key) const {
    const auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
}

void ObjectReader::missing(std::string_view key) const {
    // The full path names the key, as in "Missing key “result.data”.".
    throw JSONError("Missing key “" + pathOf(path_, key) + "”.");
}

} // namespace pylune::json
