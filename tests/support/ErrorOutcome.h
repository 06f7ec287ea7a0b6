#pragma once

#include "error/MTPError.h"

#include <string>
#include <utility>

namespace pylune::testing {

using Outcome = std::pair<std::string, std::string>; // code, detail

// The code and detail of the MTPError `run` throws, or two empty texts when it succeeds.
template <typename Run>
Outcome mtpOutcome(Run&& run) {
    try {
        run();
        return {};
    } catch (const MTPError& error) {
        return {error.code(), error.detail()};
    }
}

} // namespace pylune::testing
