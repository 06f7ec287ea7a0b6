#pragma once

#include "harness/EventLoop.h"

#include <filesystem>

namespace pylune::testing {

// Where this run's user defaults live (a fresh folder for the test program).
const std::filesystem::path& settingsFolder();

} // namespace pylune::testing
