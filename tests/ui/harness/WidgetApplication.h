#pragma once

#include <filesystem>

namespace pylune::testing {

// Runs posted and queued work until nothing is left.
void drainEvents();
// Where this run's user defaults live (a fresh folder for the test program).
const std::filesystem::path& settingsFolder();

} // namespace pylune::testing
