#pragma once

#include "wire/UUID.h"

#include <string>

namespace pylune {

// An alert for the window to present; a fresh id makes a new alert even with the same texts.
struct AppNotice {
    UUID id = UUID::random();
    std::string title;
    std::string message;
};

} // namespace pylune
