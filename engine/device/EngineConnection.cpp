#include "codec/DeviceDataset.h"
#include "codec/MTPReader.h"
#include "codec/StorageDataset.h"
#include "device/PyluneEngine.h"
#include "error/MTPError.h"
#include "session/ResponseCode.h"
#include "session/ResponseFailure.h"
#include "text/Unicode.h"
#include "transfer/TransferSafety.h"
#include "usb/USBTransport.h"

#include <chrono>
#include <optional>

namespace pylune {

PyluneEngine::PyluneEngine(TransportFactory makeTransport)
    : makeTransport_(std::move(makeTransport))
    , excludedNames_(TransferSafety::metadataNames.begin(), TransferSafety::metadataNames.end()) {}

PyluneEngine::~PyluneEngine() {
    close();
}

std::unique_ptr<BulkTransport> PyluneEngine::usbTransport() {
    return USBTransport::discover();
}

void PyluneEngine::emit(std::string_view phase, const JSONValue& data) const {
    if (event_ != nullptr) event_->event(phase, data);
}

void PyluneEngine::announce(std::string_view fullPath) const {
    if (event_ != nullptr) event_->pathEvent("preprocess", fullPath);
}

namespace {

// What a phone answers when it is still busy with what an earlier program left half done: a
// malformed or foreign container, a transfer that times out or stalls. A failure response or
// a missing phone is an answer of its own.
bool outOfStep(const MTPError& failure) {
    return failure.code() == code::Protocol || failure.code() == code::Timeout;
}

// The application gives a connect 30 s to answer, whatever the phone does. A phone answers
// its information and its session in milliseconds, so one that has not within `each` will
// not; and once waiting on a phone that does not answer has cost `total`, it is not asked
// again. Outside the limit are only what a USB controller answers by itself (descriptors,
// clear-halt, a bus reset), a second or so at the most each and a few of them a connect.
constexpr BulkTransport::WaitLimit connectWaits{std::chrono::seconds(4), std::chrono::seconds(18)};

} // namespace

DeviceInfo PyluneEngine::connect() {
    close();
    // A phone out of step is brought back to the end of whatever transaction it was in and
    // asked again; one still out of step then, or one that could not be brought back, is reset
    // as unplugging it would, and asked once more, as long as there is time for it. A reply
    // that came whole but cannot be read comes the same way every time: it is not asked for
    // again.
    Attempt attempt;
    for (bool again = false;; again = true) {
        try {
            return connect(attempt);
        } catch (const MTPError& failure) {
            if (!attempt.reached || attempt.unreadable || !outOfStep(failure) || attempt.reset ||
                connectWaits.total - attempt.waited < connectWaits.each)
                throw;
            attempt.reset = again || !attempt.recovered;
        }
    }
}

DeviceInfo PyluneEngine::connect(Attempt& attempt) {
    bool sessionRequired = false;
    try {
        return open(attempt, false, sessionRequired);
    } catch (const ResponseFailure&) {
        // Some responders answer GetDeviceInfo only inside a session (and the refusal has
        // already ended the connection): connect again, opening the session first.
        if (!sessionRequired) throw;
    }
    return open(attempt, true, sessionRequired);
}

DeviceInfo PyluneEngine::open(Attempt& attempt, bool sessionFirst, bool& sessionRequired) {
    auto transport = makeTransport_();
    transport->limitWaiting(BulkTransport::WaitLimit{connectWaits.each, connectWaits.total - attempt.waited});
    if (attempt.reset) transport->reset();
    transport->synchronize();
    attempt.reached = true;
    auto session = std::make_unique<MTPSession>(std::move(transport));
    session->setStopSignal(stop_);
    try {
        if (sessionFirst) session->open();
        Bytes deviceInfo;
        try {
            deviceInfo = session->get(Operation::GetDeviceInfo);
        } catch (const ResponseFailure& failure) {
            sessionRequired = !sessionFirst && failure.code() == response::sessionNotOpen;
            throw;
        }
        std::optional<DeviceDataset> read;
        try {
            read.emplace(deviceInfo);
        } catch (const MTPError&) {
            attempt.unreadable = true;
            throw;
        }
        auto& device = *read;
        const auto supports = [&](Operation op) {
            return device.operations.contains(static_cast<std::uint16_t>(op));
        };
        if (!supports(Operation::GetStorageIDs) || !supports(Operation::GetObjectHandles))
            throw MTPError(code::General, "This USB device does not expose MTP file storage.");
        session->open();
        // Connected: the transfers of the requests that follow wait as long as they need.
        session->transport().limitWaiting(std::nullopt);
        auto info = device.info;
        propertyLists_ = supports(Operation::GetObjectPropList);
        objectLists_ = propertyLists_;
        sizeValues_ = supports(Operation::GetObjectPropValue);
        device_ = std::move(device);
        session_ = std::move(session);
        return info;
    } catch (...) {
        attempt.waited += session->transport().waited();
        attempt.recovered = session->valid() || session->recovered();
        if (sessionFirst && session->valid() && session->opened()) {
            try {
                session->command(Operation::CloseSession);
            } catch (...) {
                // Letting the device go regardless.
            }
        }
        session->markClosed();
        session->transport().close();
        throw;
    }
}

void PyluneEngine::setStopSignal(StopSignal* stop) {
    stop_ = stop;
    if (session_) session_->setStopSignal(stop);
}

void PyluneEngine::close() noexcept {
    if (session_) {
        if (session_->valid() && session_->opened()) {
            try {
                session_->command(Operation::CloseSession);
            } catch (...) {
                // The device is being let go; nothing it answers changes that.
            }
        }
        session_->markClosed();
        session_->transport().close();
    }
    session_.reset();
    device_.reset();
    propertyLists_ = false;
    objectLists_ = false;
    sizeValues_ = false;
    nameRoom_.reset();
    wholeName_ = 0;
}

MTPSession& PyluneEngine::usableSession() {
    if (!session_ || !session_->valid()) throw MTPError(code::Disconnected, "Connect your phone first.");
    return *session_;
}

DeviceInfo PyluneEngine::verifyIdentity() {
    const DeviceDataset fresh(usableSession().get(Operation::GetDeviceInfo));
    // Equal as Unicode text: canonically equivalent spellings are the same identity.
    if (device_ && text::composed(fresh.info.identity()) == text::composed(device_->info.identity()))
        return fresh.info;
    close();
    throw MTPError(code::DeviceChanged, "The connected device changed.");
}

std::vector<DeviceStorage> PyluneEngine::storages() {
    const auto data = usableSession().get(Operation::GetStorageIDs);
    MTPReader reader(data);
    const auto ids = reader.array<std::uint32_t>();
    reader.finished();
    if (ids.empty()) throw MTPError(code::NoStorage, "Unlock your phone and allow file access.");
    std::vector<DeviceStorage> result;
    result.reserve(ids.size());
    for (const auto id : ids)
        result.push_back(decodeStorage(usableSession().get(Operation::GetStorageInfo, {id}), id));
    return result;
}

} // namespace pylune
