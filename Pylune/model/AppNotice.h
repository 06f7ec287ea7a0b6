#pragma once

#include "wire/UUID.h"

#include <string>

namespace pylune {

// An alert for the window to present; a fresh id makes a new alert even with the same texts.
struct AppNotice {
    UUID id = UUID::random();
    std::string title;
    std::string message;
    // Guidance rather than a failure: shown as information, not as a warning.
    bool informational = false;
};

} // namespace pylune
