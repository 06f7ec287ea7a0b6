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
PYLUNE_JSON_CODER(Existence);
} // namespace json

} // namespace pylune
