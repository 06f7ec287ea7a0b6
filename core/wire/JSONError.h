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

} // namespace pylune
