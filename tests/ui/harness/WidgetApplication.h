#pragma once

// drainEvents() and runUntil(): the bridge harness's event-loop helpers, shared by every test
// program so that widget and model tests can be linked together.
#include "harness/EventLoop.h"

#include <filesystem>

namespace pylune::testing {

// Where this run's user defaults live (a fresh folder for the test program).
const std::filesystem::path& settingsFolder();

} // namespace pylune::testing
