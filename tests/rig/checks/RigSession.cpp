#include "checks/RigSession.h"

#include <cstdlib>

namespace pylune::testing {

RigSession::RigSession(const std::vector<std::string>& options) {
    std::vector<std::string> arguments{rigWithPhone()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    for (const char* part : {"--", "sh", "-c", "echo \"cable=$PYLUNE_USB_CABLE\"; exec cat >/dev/null"})
        arguments.emplace_back(part);
    process_ =
        std::make_unique<ChildProcess>(arguments, std::vector<std::string>{}, ChildProcess::Errors::joined);
    while (const auto line = process_->readLine(std::chrono::seconds(20)))
        if (line->starts_with("cable=")) {
            ::setenv("PYLUNE_USB_CABLE", line->substr(6).c_str(), 1);
            ready_ = true;
            break;
        }
}

RigSession::~RigSession() {
    stop();
}

int RigSession::stop() {
    if (!status_) {
        ::unsetenv("PYLUNE_USB_CABLE");
        process_->closeInput();
        status_ = process_->wait(std::chrono::seconds(10));
    }
    return *status_;
}

} // namespace pylune::testing
