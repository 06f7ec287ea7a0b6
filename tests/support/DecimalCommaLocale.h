#pragma once

#include "support/TemporaryDirectory.h"

#include <string>

namespace pylune::testing {

// The numeric locale switched, for this object's life, to one whose decimal separator is a
// comma (German numbers, built with localedef where the system has none): the application
// runs under the user's locale, and texts meant to read the same everywhere must not follow it.
class DecimalCommaLocale {
public:
    DecimalCommaLocale();
    ~DecimalCommaLocale();
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

    // False when no such locale could be had here.
    bool active() const { return active_; }

private:
    std::string previous_;
    TemporaryDirectory locales_;
    bool active_ = false;
};

} // namespace pylune::testing
