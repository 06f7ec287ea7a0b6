#pragma once

#include "bridge/MTPTransport.h"
#include "model/platform/ActivityAssertion.h"
#include "model/platform/USBMonitor.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pylune {

// What the model takes from the machine it runs on, each one replaceable in tests.
struct ModelServices {
    // The transport for demo mode (true) or for a real phone (false).
    std::function<std::unique_ptr<MTPTransport>(bool demo)> makeTransport;
    std::function<std::unique_ptr<USBMonitor>()> makeMonitor;
    // The names of the programs running now, one per process, in process order.
    std::function<std::vector<std::string>()> runningPrograms;
    // Keeps the machine from idle sleep until the returned lock goes away.
    std::function<std::unique_ptr<ActivityAssertion>(const std::string& reason)> beginActivity;
    // Bytes available to this user on the volume of a folder; nothing when the volume does not
    // say. Fails with the system's error.
    std::function<std::optional<std::int64_t>(const std::filesystem::path& folder)> availableCapacity;
    // Where preview folders are made.
    std::filesystem::path temporaryDirectory;
    // How long USB changes must settle before the model reacts.
    std::chrono::milliseconds hotplugDebounce{1'000};

    // This machine: the engine host of the bundle (or $PYLUNE_ENGINE_HOST), udev, /proc,
    // logind, statvfs and the temporary directory.
    static ModelServices system();
};

// `<bundle>/Contents/Helpers/PyluneEngineHost` beside the running program
// (`<bundle>/Contents/MacOS/Pylune`), unless $PYLUNE_ENGINE_HOST names another.
std::filesystem::path engineHostExecutable();

} // namespace pylune
