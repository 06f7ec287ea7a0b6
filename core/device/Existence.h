#pragma once

#include "wire/JSONCoding.h"

#include <string>

namespace pylune {

// The answer record of "FileExists"; its path key is all lower case.
struct Existence {
    std::string fullpath;
    bool exists = false;
};

namespace json {
template <> struct Coder<Existence> {
    static Existence read(const Json& value, std::string_view path);
    static Json write(const Existence& existence);
};
} // namespace json

} // namespace pylune
