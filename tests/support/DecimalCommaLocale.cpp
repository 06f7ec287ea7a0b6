#include "support/DecimalCommaLocale.h"

#include "support/ChildProcess.h"

#include <clocale>
#include <cstdlib>

namespace pylune::testing {

DecimalCommaLocale::DecimalCommaLocale()
    : previous_(std::setlocale(LC_NUMERIC, nullptr)) {
    active_ = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    if (active_) return;
    ChildProcess build({"localedef", "-i", "de_DE", "-f", "UTF-8", (locales_ / "de_DE.UTF-8").string()});
    build.readAll();
    ::setenv("LOCPATH", locales_.path().c_str(), 1);
    active_ = build.wait() == 0 && std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    ::unsetenv("LOCPATH");
}

DecimalCommaLocale::~DecimalCommaLocale() {
    std::setlocale(LC_NUMERIC, previous_.c_str());
}

} // namespace pylune::testing
