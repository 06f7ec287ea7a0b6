#include "checks/RigProcess.h"

#include "support/EngineHostSession.h"

#include <cstdlib>
#include <utility>

namespace pylune::testing {

std::string rigWithPhone() {
    ::setenv("PYLUNE_BUILD_DIR", PYLUNE_RIG_BUILD_DIR, 0);
    return withPhonePath();
}

RigResult withPhone(const std::vector<std::string>& options, const std::vector<std::string>& command,
                    std::chrono::seconds limit) {
    std::vector<std::string> arguments{rigWithPhone()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.emplace_back("--");
    arguments.insert(arguments.end(), command.begin(), command.end());
    ChildProcess process(arguments, {}, ChildProcess::Errors::joined);
    process.closeInput();
    std::string output = process.readAll(limit);
    return {process.wait(std::chrono::seconds(5)), std::move(output)};
}

} // namespace pylune::testing
