#include "support/PhoneRig.h"

#include "support/EngineHostSession.h"

#include <chrono>
#include <fstream>

namespace pylune::testing {

PhoneRig::PhoneRig(const std::vector<std::string>& options) {
    const auto file = folder_ / "environment";
    std::vector<std::string> arguments{withPhonePath(), "--environment", file.string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    // The command waits for the end of with-phone's input, which stop() closes.
    for (const char* part : {"--", "cat"})
        arguments.emplace_back(part);
    process_ = std::make_unique<ChildProcess>(arguments);
    // The rig plugs its phones in within seconds; a slow machine gets ample time, and a rig
    // that could not start ends the wait at once.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < deadline)
        if (process_->exitWithin(std::chrono::milliseconds(10))) break;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) environment_.push_back(line);
}

PhoneRig::~PhoneRig() {
    stop();
}

std::string PhoneRig::value(const std::string& name) const {
    for (const auto& entry : environment_)
        if (entry.starts_with(name + "=")) return entry.substr(name.size() + 1);
    return {};
}

int PhoneRig::stop() {
    if (!status_) {
        process_->closeInput();
        status_ = process_->wait();
    }
    return *status_;
}

} // namespace pylune::testing
