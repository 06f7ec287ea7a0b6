#pragma once

#include "support/ChildProcess.h"

#include <chrono>
#include <string>
#include <vector>

namespace pylune::testing {

struct RigResult {
    int status;
    std::string output;
};

// Runs tests/rig/with-phone with `options`, then `--`, then `command`, bounded by `limit`.
RigResult withPhone(const std::vector<std::string>& options, const std::vector<std::string>& command,
                    std::chrono::seconds limit = patience);

} // namespace pylune::testing
