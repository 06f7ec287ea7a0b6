/*
 * Builds the ModelServices used outside tests. Each factory creates the platform-backed
 * implementation, and engineHostExecutable locates the helper program that BridgeClient is started
 * with.
 */
#include "model/ModelServices.h"

#include "bridge/BridgeClient.h"
#include "model/DemoTransport.h"
#include "model/platform/RunningPrograms.h"
#include "model/platform/SleepInhibitor.h"
#include "model/platform/UdevMonitor.h"
#include "model/platform/VolumeCapacity.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdlib>

namespace pylune {

std::filesystem::path engineHostExecutable() {
    // An empty $PYLUNE_ENGINE_HOST counts as unset, so the path beside the program is used
    // instead.
    if (const char* override = std::getenv("PYLUNE_ENGINE_HOST"); override != nullptr && *override != '\0')
        return override;
    // <bundle>/Contents/MacOS/Pylune → <bundle>/Contents/Helpers/PyluneEngineHost
    const std::filesystem::path program = QCoreApplication::applicationFilePath().toStdString();
    // Two parent_path steps go from the program file up to Contents, so …/Contents/MacOS/Pylune
    // gives …/Contents/Helpers/PyluneEngineHost.
    return program.parent_path().parent_path() / "Helpers" / "PyluneEngineHost";
}

ModelServices ModelServices::system() {
    ModelServices services;
    services.makeTransport = [](bool demo) -> std::unique_ptr<MTPTransport> {
        if (demo) return std::make_unique<DemoTransport>();
        return std::make_unique<BridgeClient>(engineHostExecutable(), std::vector<std::string>{});
    };
    services.makeMonitor = [] { return std::make_unique<UdevMonitor>(); };
    services.runningPrograms = [] { return pylune::runningPrograms(); };
    services.beginActivity = [](const std::string& reason) {
        return std::make_unique<SleepInhibitor>(reason);
    };
    services.availableCapacity = [](const std::filesystem::path& folder) {
        return volumeAvailableCapacity(folder);
    };
    // The temporary directory is read once, when the services are made, and not again for each
    // preview.
    services.temporaryDirectory = QDir::tempPath().toStdString();
    return services;
}

} // namespace pylune
