#pragma once

#include <stdexcept>
#include <string>

namespace pylune {

// A JSON text that cannot be read into the expected shape, or a value that cannot be written.
// It is not an MTPError: the engine host reports it as "ErrorGeneral" with this description,
// and the application shows it by its description.
class JSONError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What writing text that is not UTF-8 as JSON fails with.
[[noreturn]] inline void throwNotUTF8() {
    throw JSONError("A text that is not valid UTF-8 cannot be written as JSON.");
}

} // namespace pylune
