#include "support/DecimalCommaLocale.h"

#include "support/ChildProcess.h"

#include <clocale>
#include <cstdlib>

namespace pylune::testing {

DecimalCommaLocale::DecimalCommaLocale()
    : previous_(std::setlocale(LC_NUMERIC, nullptr)) {
    active_ = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    if (active_) return;
    // German numbers alone, in ASCII: the whole locale in UTF-8 takes a busy machine most of
    // a minute to build, this a fraction of a second. localedef warns of the categories it
    // was not given (status 1) and builds the one it was.
    writeFile(locales_ / "numbers", "LC_NUMERIC\ncopy \"de_DE\"\nEND LC_NUMERIC\n");
    ChildProcess build({"localedef", "--force", "-i", (locales_ / "numbers").string(), "-f", "ANSI_X3.4-1968",
                        (locales_ / "de_DE").string()});
    build.readAll();
    const int status = build.wait();
    ::setenv("LOCPATH", locales_.path().c_str(), 1);
    active_ = (status == 0 || status == 1) && std::setlocale(LC_NUMERIC, "de_DE") != nullptr;
    ::unsetenv("LOCPATH");
}

DecimalCommaLocale::~DecimalCommaLocale() {
    std::setlocale(LC_NUMERIC, previous_.c_str());
}

} // namespace pylune::testing
