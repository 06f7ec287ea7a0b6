#pragma once

#include "error/MTPError.h"

#include <cstdint>
#include <exception>

namespace pylune {

// A response container other than OK. It never leaves the engine as it is: `presented` is
// the MTPError the engine reports for it.
class ResponseFailure : public std::exception {
public:
    explicit ResponseFailure(std::uint16_t code);

    std::uint16_t code() const noexcept { return code_; }
    // "MTP response 0x2009": the code as four upper-case hexadecimal digits.
    const char* what() const noexcept override { return description_; }
    MTPError presented() const;

private:
    std::uint16_t code_;
    char description_[24];
};

} // namespace pylune
