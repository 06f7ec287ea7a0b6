/*
 * Connecting to and disconnecting from a phone, switching between the real and the sample
 * transport, and turning failures into a notice and, for some codes, into an ended connection.
 * connect stops any running transport and waits for it to let the phone go, and outside demo mode
 * refuses to start while a listed program runs. It then connects and lists the first storage's
 * root, and only after that sets device, storages, folder and history together. clearConnection is
 * the shared reset on failing paths, and handle is the catch-all for failures of the other
 * operations.
 */
#include "model/AppModel.h"
#include "model/ErrorText.h"
#include "model/FolderPaths.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace pylune {
namespace {

// Programs that hold a phone's MTP interface while they run: the other platform's transfer
// application, its Linux build with its two tools, and this platform's file-system bridges.
// Compared as whole names.
constexpr std::array<std::string_view, 8> conflictingPrograms{
    "Android File Transfer",
    "android-file-transfer",
    "aft-mtp-cli",
    "aft-mtp-mount",
    "gvfsd-mtp",
    "jmtpfs",
    "simple-mtpfs",
    "go-mtpfs",
};

// These are the failure codes after which the connection counts as gone: handle stops the
// transport, clears the connection and shows the connection issue instead of staying on the
// browser.
constexpr std::array<std::string_view, 10> connectionEndingCodes{
    code::DeviceChanged,      code::Disconnected,    code::Timeout,   code::DeviceLocked,
    code::AllowStorageAccess, code::MtpDetectFailed, code::NoStorage, code::DeviceSetup,
    code::Protocol,           code::Cancelled,
};

} // namespace

bool endsConnection(std::string_view code) {
    return std::find(connectionEndingCodes.begin(), connectionEndingCodes.end(), code) !=
           connectionEndingCodes.end();
}

// A single OtherMTPClient error names every running program on the list, joined by comma and
// space, so the user sees them all at once; e.g. two matches give "a, b".
void AppModel::checkConflictingApplications() const {
    std::string matches;
    for (const auto& name : services_.runningPrograms()) {
        if (std::find(conflictingPrograms.begin(), conflictingPrograms.end(), name) ==
            conflictingPrograms.end())
            continue;
        if (!matches.empty()) matches += ", ";
        matches += name;
    }
    if (!matches.empty()) throw MTPError(code::OtherMTPClient, matches);
}

// Ignored while busy; whether it succeeds or fails, busy and connecting are both cleared at the
// end.
QCoro::Task<void> AppModel::connect() {
    if (busy_) co_return;
    setBusy(true);
    setConnecting(true);
    setConnectionIssue(std::nullopt);
    service_->transport().stop();
    // An engine host stopped a moment ago (by this stop, or by a Stop just before) still holds
    // the phone's interface while it lets the phone go; a new one would find it in use.
    co_await service_->transport().waitUntilStopped();
    try {
        if (!isDemo_) checkConflictingApplications();
        auto [info, storages] = co_await service_->connect();
        // The first storage the phone reports is chosen, and a phone with none is a failure, not
        // an empty browser.
        if (storages.empty()) throw MTPError(code::NoStorage, "No storage available.");
        const std::uint32_t storage = storages.front().Sid;
        // The root is loaded before any state is set, so a failure here leaves nothing half set.
        auto contents = co_await loadFolder(storage, "/");
        setDevice(std::move(info));
        setStorages(std::move(storages));
        setStorageID(storage);
        auto roots = folderPaths(*contents.files);
        setFiles(std::move(contents));
        setRootFolders(std::move(roots));
        setPath("/");
        setHistory({"/"});
        setHistoryIndex(0);
        setSelection({});
    } catch (...) {
        // Any failure stops the transport and is shown on the connection screen as an MTPError.
        service_->transport().stop();
        clearConnection();
        setConnectionIssue(asMTPError(std::current_exception()));
    }
    setBusy(false);
    setConnecting(false);
}

void AppModel::disconnect() {
    if (busy_) return;
    setBusy(true);
    // busy is cleared only after the service's disconnect has finished.
    CancellableTask::start([this]() -> QCoro::Task<void> {
        co_await service_->disconnect();
        clearConnection();
        setConnectionIssue(std::nullopt);
        setBusy(false);
    });
}

void AppModel::toggleDemo() {
    if (busy_) return;
    // The old transport is stopped and the state cleared before the service is replaced; the new
    // transport follows the flipped demo flag, and connect then runs on it.
    service_->transport().stop();
    clearConnection();
    setIsDemo(!isDemo_);
    setService(std::make_unique<MTPService>(services_.makeTransport(isDemo_)));
    CancellableTask::start([this]() -> QCoro::Task<void> { co_await connect(); });
}

void AppModel::clearConnection() {
    setDevice(std::nullopt);
    setStorages({});
    setStorageID(std::nullopt);
    setFiles(FolderContents{});
    setSelection({});
}

void AppModel::handle(std::exception_ptr error) {
    const ErrorText text = describe(error);
    std::string message;
    if (text.suggestion) message = *text.suggestion;
    // Detail is added only when it says more than the title, and a blank line separates it from
    // the suggestion.
    if (text.detail && *text.detail != text.title) {
        if (!message.empty()) message += "\n\n";
        message += *text.detail;
    }
    setNotice(AppNotice{UUID::random(), text.title, message});
    // The error is rethrown only to learn its type: anything other than an MTPError, or an
    // MTPError whose code is not a connection-ending one, stays a notice alone.
    try {
        std::rethrow_exception(error);
    } catch (const MTPError& failure) {
        if (!endsConnection(failure.code())) return;
        service_->transport().stop();
        clearConnection();
        setConnectionIssue(failure);
    } catch (...) {
    }
}

} // namespace pylune
