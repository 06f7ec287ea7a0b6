/*
 * Runs the with-phone launcher as a child process around a command and collects its exit status
 * and its combined output.
 */
#include "checks/RigProcess.h"

#include "support/EngineHostSession.h"

#include <utility>

namespace pylune::testing {

RigResult withPhone(const std::vector<std::string>& options, const std::vector<std::string>& command,
                    std::chrono::seconds limit) {
    // The argument list is the launcher's path, then the rig options, then "--", then the command.
    std::vector<std::string> arguments{withPhonePath()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.emplace_back("--");
    arguments.insert(arguments.end(), command.begin(), command.end());
    // Errors are joined to the output and input is closed, so the child never waits on stdin and
    // the limit bounds the read.
    ChildProcess process(arguments, {}, ChildProcess::Errors::joined);
    process.closeInput();
    std::string output = process.readAll(limit);
    return {process.wait(), std::move(output)};
}

} // namespace pylune::testing
