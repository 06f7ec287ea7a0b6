#include "usb/USBTransport.h"

#include "text/Unicode.h"
#include "usb/USBError.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstdio>
#include <libusb.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace pylune {
namespace {

constexpr std::uint8_t directionIn = 0x80;
constexpr std::uint8_t transferTypeMask = 0x03;
constexpr std::size_t packetSizeMask = 0x7FF; // the high bits count extra transactions per microframe
constexpr std::array usablePacketSizes{std::size_t{64}, std::size_t{512}, std::size_t{1024}};
constexpr std::array interfaceNameMarks{std::string_view{"MTP"}, std::string_view{"CDC"},
                                        std::string_view{"ACM"}};

// The still-image class's requests, addressed to the interface.
namespace request {
constexpr std::uint8_t toInterface = 0x21;   // host to device, class, interface
constexpr std::uint8_t fromInterface = 0xA1; // device to host, class, interface
constexpr std::uint8_t cancel = 0x64;
constexpr std::uint8_t deviceReset = 0x66;
constexpr std::uint8_t getDeviceStatus = 0x67;
} // namespace request
constexpr std::uint16_t cancellationCode = 0x4001;
constexpr std::uint16_t statusOK = 0x2001;
constexpr std::uint16_t statusCancelled = 0x201F; // Transaction Cancelled: a cancel just handled
constexpr std::size_t statusRoom = 64;

// A device busy with an earlier program's transfer answers its control requests only once it
// notices; a responsive one within milliseconds.
constexpr unsigned int controlTimeout = 1000;
// A read that waits this long for more has found the device quiet.
constexpr unsigned int quietTimeout = 100;
constexpr auto drainLimit = std::chrono::seconds(2);
constexpr auto readyLimit = std::chrono::seconds(2);
constexpr auto statusInterval = std::chrono::milliseconds(5);
constexpr std::size_t drainPiece = 16384; // whole packets of every usable size
constexpr int emptyDrainLimit = 64;
// How long a dropped transfer may take to end once cancelled; libusb gives it back within
// milliseconds unless the system has lost the device.
constexpr auto reapLimit = std::chrono::seconds(5);

// A transfer's end, as the one-transfer calls report it.
int resultOf(const libusb_transfer& transfer) {
    switch (transfer.status) {
    case LIBUSB_TRANSFER_COMPLETED:
        return LIBUSB_SUCCESS;
    case LIBUSB_TRANSFER_TIMED_OUT:
        return LIBUSB_ERROR_TIMEOUT;
    case LIBUSB_TRANSFER_STALL:
        return LIBUSB_ERROR_PIPE;
    case LIBUSB_TRANSFER_NO_DEVICE:
        return LIBUSB_ERROR_NO_DEVICE;
    case LIBUSB_TRANSFER_OVERFLOW:
        return LIBUSB_ERROR_OVERFLOW;
    default:
        return LIBUSB_ERROR_IO;
    }
}

void LIBUSB_CALL markEnded(libusb_transfer* transfer) {
    *static_cast<int*>(transfer->user_data) = 1;
}

// libusb counts lengths in an int.
void checkReadLength(std::size_t maxLength) {
    if (maxLength > INT_MAX) throw MTPError(code::Protocol, "Invalid USB read length.");
}

void checkWriteLength(std::size_t size) {
    if (size > INT_MAX) throw MTPError(code::Protocol, "USB accepted only part of the outgoing packet.");
}

// What a read of at most `maxLength` bytes brought.
std::size_t bytesRead(int transferred, std::size_t maxLength) {
    if (transferred < 0 || static_cast<std::size_t>(transferred) > maxLength)
        throw MTPError(code::Protocol, "Invalid USB read length.");
    return static_cast<std::size_t>(transferred);
}

void checkWritten(int transferred, std::size_t size) {
    if (transferred < 0 || static_cast<std::size_t>(transferred) != size)
        throw MTPError(code::Protocol, "USB accepted only part of the outgoing packet.");
}

bool usablePacketSize(std::size_t size) {
    for (const auto usable : usablePacketSizes)
        if (size == usable) return true;
    return false;
}

// The last bulk IN, bulk OUT and interrupt IN endpoint of one alternate setting.
struct Endpoints {
    std::optional<std::uint8_t> bulkIn;
    std::optional<std::uint8_t> bulkOut;
    bool interruptIn = false;
    std::size_t inputSize = 0;
    std::size_t outputSize = 0;

    explicit Endpoints(const libusb_interface_descriptor& setting) {
        for (int i = 0; i < setting.bNumEndpoints; ++i) {
            const auto& endpoint = setting.endpoint[i];
            const auto type = endpoint.bmAttributes & transferTypeMask;
            const bool in = (endpoint.bEndpointAddress & directionIn) != 0;
            if (type == LIBUSB_TRANSFER_TYPE_BULK) {
                const std::size_t size = endpoint.wMaxPacketSize & packetSizeMask;
                if (in) {
                    bulkIn = endpoint.bEndpointAddress;
                    inputSize = size;
                } else {
                    bulkOut = endpoint.bEndpointAddress;
                    outputSize = size;
                }
            } else if (type == LIBUSB_TRANSFER_TYPE_INTERRUPT && in) {
                interruptIn = true;
            }
        }
    }

    bool usable() const {
        return bulkIn && bulkOut && interruptIn && usablePacketSize(inputSize) &&
               usablePacketSize(outputSize);
    }
};

bool namesMTP(std::string_view interfaceName) {
    const auto upper = text::uppercased(text::repaired(interfaceName));
    for (const auto mark : interfaceNameMarks)
        if (upper.find(mark) != std::string::npos) return true;
    return false;
}

struct DeviceListDeleter {
    void operator()(libusb_device** list) const { libusb_free_device_list(list, 1); }
};

struct ConfigDeleter {
    void operator()(libusb_config_descriptor* config) const { libusb_free_config_descriptor(config); }
};

// Ends a libusb context unless ownership moved on.
struct ContextGuard {
    libusb_context* context = nullptr;
    ~ContextGuard() {
        if (context) libusb_exit(context);
    }
};

// What names a device for its data-phase marker: where it is plugged in and what it is. A
// phone plugged in elsewhere, or another one in its place, is another device; one that is
// reset keeps its name.
std::string markerName(libusb_device* device) {
    std::array<std::uint8_t, 7> ports{};
    const int depth = libusb_get_port_numbers(device, ports.data(), static_cast<int>(ports.size()));
    libusb_device_descriptor descriptor{};
    if (depth < 0 || libusb_get_device_descriptor(device, &descriptor) != 0) return {};
    std::string name = std::to_string(libusb_get_bus_number(device)) + "-";
    for (int i = 0; i < depth; ++i)
        name += (i == 0 ? "" : ".") + std::to_string(ports[static_cast<std::size_t>(i)]);
    std::array<char, 16> ids{};
    std::snprintf(ids.data(), ids.size(), "-%04x-%04x", descriptor.idVendor, descriptor.idProduct);
    return name + ids.data();
}

} // namespace

struct USBTransport::Queued {
    libusb_transfer* transfer = nullptr;
    Bytes buffer;           // at least `length` bytes: kept for a later transfer as long or shorter
    std::size_t length = 0; // what this transfer moves
    int ended = 0;
};

void USBTransport::QueuedDeleter::operator()(Queued* queued) const noexcept {
    libusb_free_transfer(queued->transfer);
    delete queued;
}

std::unique_ptr<USBTransport> USBTransport::discover() {
    ContextGuard guard;
    checkUSB(libusb_init(&guard.context));
    libusb_device** rawList = nullptr;
    const auto count = libusb_get_device_list(guard.context, &rawList);
    if (count < 0 || rawList == nullptr) throw MTPError(code::DeviceSetup, "USB enumeration failed.");
    // Declared after the guard, so the list is freed before the context ends.
    const std::unique_ptr<libusb_device*, DeviceListDeleter> list(rawList);

    std::vector<Candidate> candidates;
    std::optional<MTPError> lastOpenError;
    for (ssize_t i = 0; i < count; ++i)
        if (auto found = candidate(list.get()[i], lastOpenError)) candidates.push_back(*found);

    if (candidates.empty())
        throw lastOpenError.value_or(MTPError(code::MtpDetectFailed, "No MTP USB interface found."));
    if (candidates.size() > 1)
        throw MTPError(code::MultipleDevice, "More than one MTP USB device is connected.");
    std::unique_ptr<USBTransport> transport(new USBTransport(guard.context, candidates.front()));
    guard.context = nullptr;
    return transport;
}

std::optional<USBTransport::Candidate> USBTransport::candidate(libusb_device* device,
                                                               std::optional<MTPError>& lastOpenError) {
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) != 0 || descriptor.bNumConfigurations == 0)
        return std::nullopt;
    // The first passing setting wins, but every setting is tested, as each may record an
    // open error.
    std::optional<Candidate> first;
    for (std::uint8_t index = 0; index < descriptor.bNumConfigurations; ++index) {
        libusb_config_descriptor* rawConfig = nullptr;
        if (libusb_get_config_descriptor(device, index, &rawConfig) != 0 || rawConfig == nullptr) continue;
        const std::unique_ptr<libusb_config_descriptor, ConfigDeleter> config(rawConfig);
        for (int i = 0; i < config->bNumInterfaces; ++i) {
            const auto& interface = config->interface[i];
            for (int a = 0; a < interface.num_altsetting; ++a) {
                auto found = test(device, interface.altsetting[a], lastOpenError);
                if (found && !first) {
                    found->configuration = config->bConfigurationValue;
                    first = found;
                }
            }
        }
    }
    return first;
}

std::optional<USBTransport::Candidate> USBTransport::test(libusb_device* device,
                                                          const libusb_interface_descriptor& setting,
                                                          std::optional<MTPError>& lastOpenError) {
    const Endpoints endpoints(setting);
    if (!endpoints.usable()) return std::nullopt;
    const Candidate found{device,
                          0,
                          setting.bInterfaceNumber,
                          setting.bAlternateSetting,
                          *endpoints.bulkIn,
                          *endpoints.bulkOut,
                          endpoints.inputSize,
                          endpoints.outputSize};
    if (setting.bInterfaceClass == LIBUSB_CLASS_IMAGE && setting.bInterfaceSubClass == 1 &&
        setting.bInterfaceProtocol == 1)
        return found;
    if (setting.iInterface == 0) return std::nullopt;

    libusb_device_handle* handle = nullptr;
    if (const int result = libusb_open(device, &handle); result != 0) {
        lastOpenError = usbError(result);
        return std::nullopt;
    }
    std::array<unsigned char, 256> name{};
    const int length = libusb_get_string_descriptor_ascii(handle, setting.iInterface, name.data(),
                                                          static_cast<int>(name.size()));
    libusb_close(handle);
    if (length <= 0) return std::nullopt;
    const std::string_view text(reinterpret_cast<const char*>(name.data()),
                                std::min(static_cast<std::size_t>(length), name.size()));
    return namesMTP(text) ? std::optional(found) : std::nullopt;
}

USBTransport::USBTransport(libusb_context* context, const Candidate& candidate)
    : interface_(candidate.interface)
    , alternate_(candidate.alternate)
    , input_(candidate.input)
    , output_(candidate.output)
    , inputPacketSize_(candidate.inputSize)
    , outputPacketSize_(candidate.outputSize) {
    try {
        checkUSB(libusb_open(candidate.device, &handle_));
        // A configuration that cannot be read is taken as not current.
        int current = 0;
        if (libusb_get_configuration(handle_, &current) != 0) current = 0;
        if (current != candidate.configuration)
            checkUSB(libusb_set_configuration(handle_, candidate.configuration));
        checkUSB(libusb_claim_interface(handle_, interface_));
        claimed_ = true;
        if (candidate.alternate != 0)
            checkUSB(libusb_set_interface_alt_setting(handle_, interface_, candidate.alternate));
        // Only once the device is this program's: a program that still held it has left the
        // claim to it, and its marker, alone.
        marker_ = DataPhaseMarker::take(markerName(candidate.device));
    } catch (...) {
        close(); // the context is still the caller's
        throw;
    }
    context_ = context;
}

USBTransport::~USBTransport() {
    close();
}

void USBTransport::limitWaiting(std::optional<WaitLimit> limit) noexcept {
    waitLimit_ = limit;
    waited_ = {};
}

unsigned int USBTransport::patience(unsigned int timeout) const noexcept {
    if (!waitLimit_) return timeout;
    const auto left = std::min(waitLimit_->each, waitLimit_->total - waited_);
    // libusb takes 0 as no time-out at all: a limit that is spent still waits a little.
    return static_cast<unsigned int>(
        std::clamp<std::chrono::milliseconds::rep>(left.count(), 1, static_cast<std::int64_t>(timeout)));
}

int USBTransport::counted(int result, unsigned int waited) noexcept {
    if (result == LIBUSB_ERROR_TIMEOUT && waitLimit_) waited_ += std::chrono::milliseconds(waited);
    return result;
}

int USBTransport::bulk(std::uint8_t endpoint, std::uint8_t* data, std::size_t length, int& transferred,
                       unsigned int timeout) {
    transferred = 0;
    const auto wait = patience(timeout);
    const int result = counted(
        libusb_bulk_transfer(handle_, endpoint, data, static_cast<int>(length), &transferred, wait), wait);
    if (result < 0) movedByFailed_ = static_cast<std::size_t>(std::max(transferred, 0));
    return noted(result, endpoint);
}

int USBTransport::noted(int result, std::uint8_t endpoint) {
    // A halted endpoint stays halted until the host clears it, which the way back into step does.
    if (result == LIBUSB_ERROR_PIPE) halted_.insert(endpoint);
    return result;
}

Bytes USBTransport::read(std::size_t maxLength) {
    return readFor(maxLength, timeout_);
}

Bytes USBTransport::readWithin(std::size_t maxLength, std::chrono::milliseconds patience) {
    return readFor(maxLength, static_cast<unsigned int>(
                                  std::clamp<std::chrono::milliseconds::rep>(patience.count(), 1, timeout_)));
}

Bytes USBTransport::readFor(std::size_t maxLength, unsigned int timeout) {
    if (handle_ == nullptr) throw usbClosedError();
    checkReadLength(maxLength);
    Bytes buffer(maxLength);
    int transferred = 0;
    checkTransfer(bulk(input_, buffer.data(), maxLength, transferred, timeout));
    buffer.resize(bytesRead(transferred, maxLength));
    return buffer;
}

void USBTransport::write(ByteView data) {
    if (handle_ == nullptr) throw usbClosedError();
    checkWriteLength(data.size());
    int transferred = 0;
    // libusb takes a mutable buffer for both directions; it only reads an OUT buffer.
    checkTransfer(bulk(output_, const_cast<std::uint8_t*>(data.data()), data.size(), transferred, timeout_));
    checkWritten(transferred, data.size());
}

void USBTransport::submit(std::uint8_t endpoint, std::size_t length, ByteView outgoing) {
    if (handle_ == nullptr) throw usbClosedError();
    // A transfer that has ended serves again, buffer and all: a file moves as thousands of
    // pieces, and each would otherwise cost an allocation and a fill of its buffer.
    QueuedTransfer queued;
    if (!spare_.empty()) {
        queued = std::move(spare_.back());
        spare_.pop_back();
    } else {
        queued.reset(new Queued);
        queued->transfer = libusb_alloc_transfer(0);
        if (queued->transfer == nullptr) {
            dropQueued();
            throw transferError(LIBUSB_ERROR_NO_MEM);
        }
    }
    if (queued->buffer.size() < length) queued->buffer.resize(length);
    std::copy(outgoing.begin(), outgoing.end(), queued->buffer.begin());
    queued->length = length;
    queued->ended = 0;
    libusb_fill_bulk_transfer(queued->transfer, handle_, endpoint, queued->buffer.data(),
                              static_cast<int>(length), markEnded, &queued->ended, patience(timeout_));
    queued->transfer->actual_length = 0;
    if (const int result = noted(libusb_submit_transfer(queued->transfer), endpoint);
        result != LIBUSB_SUCCESS) {
        spare_.push_back(std::move(queued));
        dropQueued();
        throw transferError(result);
    }
    queued_.push_back(std::move(queued));
}

void USBTransport::queueRead(std::size_t maxLength) {
    checkReadLength(maxLength);
    submit(input_, maxLength, {});
}

void USBTransport::queueWrite(ByteView data) {
    checkWriteLength(data.size());
    submit(output_, data.size(), data);
}

void USBTransport::spare(QueuedTransfer queued) {
    if (queued && spare_.size() < queueDepth + 1) spare_.push_back(std::move(queued));
}

bool USBTransport::waitUntilEnded(Queued& queued) noexcept {
    while (queued.ended == 0)
        if (const int result = libusb_handle_events_completed(context_, &queued.ended);
            result < 0 && result != LIBUSB_ERROR_INTERRUPTED)
            return false;
    return true;
}

ByteView USBTransport::awaitQueued() {
    if (queued_.empty()) throw std::logic_error("Nothing is queued on the bulk pipe.");
    spare(std::move(awaited_));
    awaited_ = std::move(queued_.front());
    queued_.pop_front();
    movedByFailed_ = 0;
    if (!waitUntilEnded(*awaited_)) {
        // Still in flight: libusb owns it until it ends, which closing the device forces.
        queued_.push_front(std::move(awaited_));
        dropQueued();
        throw transferError(LIBUSB_ERROR_IO);
    }
    const auto& transfer = *awaited_->transfer;
    const std::size_t length = awaited_->length;
    try {
        // Those queued behind it waited alongside it, not after it.
        checkTransfer(noted(counted(resultOf(transfer), transfer.timeout), transfer.endpoint));
        if ((transfer.endpoint & directionIn) == 0) {
            checkWritten(transfer.actual_length, length);
            return {};
        }
        return ByteView(awaited_->buffer).first(bytesRead(transfer.actual_length, length));
    } catch (...) {
        movedByFailed_ = static_cast<std::size_t>(std::max(transfer.actual_length, 0));
        // Nothing queued behind a failed transfer may reach the device or the caller.
        dropQueued();
        throw;
    }
}

void USBTransport::dropQueued() noexcept {
    for (const auto& queued : queued_)
        if (queued->ended == 0) libusb_cancel_transfer(queued->transfer);
    const auto deadline = std::chrono::steady_clock::now() + reapLimit;
    for (auto& queued : queued_) {
        while (queued->ended == 0 && std::chrono::steady_clock::now() < deadline) {
            timeval wait{0, 100000};
            if (const int result = libusb_handle_events_timeout_completed(context_, &wait, &queued->ended);
                result < 0 && result != LIBUSB_ERROR_INTERRUPTED)
                break;
        }
        // A transfer that never ends stays libusb's: freeing it would free what it writes to.
        if (queued->ended == 0) {
            static_cast<void>(queued.release());
            continue;
        }
        const auto& transfer = *queued->transfer;
        if ((transfer.endpoint & directionIn) != 0 && transfer.actual_length > 0)
            dropped_.emplace_back(queued->buffer.begin(), queued->buffer.begin() + transfer.actual_length);
        spare(std::move(queued));
    }
    queued_.clear();
}

std::optional<USBTransport::Status> USBTransport::status() {
    std::array<std::uint8_t, statusRoom> answer{};
    const auto wait = patience(controlTimeout);
    const int length =
        counted(libusb_control_transfer(handle_, request::fromInterface, request::getDeviceStatus, 0,
                                        static_cast<std::uint16_t>(interface_), answer.data(),
                                        static_cast<std::uint16_t>(answer.size()), wait),
                wait);
    if (length == LIBUSB_ERROR_NO_DEVICE) throw usbError(length);
    // A stall is a device without the request; a time-out one that will not say.
    if (length < 4) return std::nullopt;
    // wLength (the whole answer), the code, then one 4-byte parameter per halted endpoint; only
    // the two bulk endpoints carry transactions.
    const std::size_t declared = answer[0] | static_cast<std::size_t>(answer[1]) << 8;
    const auto stated = std::min(static_cast<std::size_t>(length), declared);
    Status status{static_cast<std::uint16_t>(answer[2] | (answer[3] << 8)), {}};
    for (std::size_t at = 4; at + 4 <= stated; at += 4)
        if (answer[at] == input_ || answer[at] == output_) status.halted.push_back(answer[at]);
    return status;
}

bool USBTransport::classRequest(std::uint8_t code, ByteView data) {
    const auto wait = patience(controlTimeout);
    const int result = counted(libusb_control_transfer(handle_, request::toInterface, code, 0,
                                                       static_cast<std::uint16_t>(interface_),
                                                       const_cast<std::uint8_t*>(data.data()),
                                                       static_cast<std::uint16_t>(data.size()), wait),
                               wait);
    return result >= 0;
}

void USBTransport::clearHalts(const std::vector<std::uint8_t>& reported) {
    std::set<std::uint8_t> endpoints = std::exchange(halted_, {});
    endpoints.insert(reported.begin(), reported.end());
    for (const auto endpoint : endpoints)
        libusb_clear_halt(handle_, endpoint);
}

bool USBTransport::waitUntilReady() {
    const auto deadline = std::chrono::steady_clock::now() + readyLimit;
    for (;;) {
        const auto answer = status();
        // A device without the request has nothing more to say.
        if (!answer) return true;
        if (answer->code == statusOK && answer->halted.empty()) return true;
        // Busy, or just done with a cancellation: what it reports halted is cleared meanwhile.
        clearHalts(answer->halted);
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(statusInterval);
    }
}

bool USBTransport::drain(bool untilShort) {
    const auto deadline = std::chrono::steady_clock::now() + drainLimit;
    Bytes buffer(drainPiece);
    // What a device sent ahead is at most what the host's transfers could take, a few dozen
    // packets; one that sends empty ones on and on will not stop.
    int emptyInARow = 0;
    while (std::chrono::steady_clock::now() < deadline && emptyInARow < emptyDrainLimit) {
        int transferred = 0;
        const int result = bulk(input_, buffer.data(), buffer.size(), transferred, quietTimeout);
        if (result == LIBUSB_ERROR_TIMEOUT) return true;
        if (result == LIBUSB_ERROR_PIPE) {
            clearHalts({});
            continue;
        }
        if (result < 0) return false;
        if (untilShort && static_cast<std::size_t>(transferred) < buffer.size()) return true;
        emptyInARow = transferred == 0 ? emptyInARow + 1 : 0;
    }
    return false;
}

void USBTransport::settle() noexcept {
    try {
        if (handle_ == nullptr) return;
        clearHalts({});
        if (const auto answer = status()) clearHalts(answer->halted);
    } catch (...) {
        // A device that is gone has nothing to settle.
    }
}

bool USBTransport::cancel(std::uint32_t id, bool incoming) noexcept {
    try {
        if (handle_ == nullptr) return false;
        // Nothing moves on a halted pipe, the request's answer included.
        clearHalts({});
        const std::array<std::uint8_t, 6> data{static_cast<std::uint8_t>(cancellationCode),
                                               static_cast<std::uint8_t>(cancellationCode >> 8),
                                               static_cast<std::uint8_t>(id),
                                               static_cast<std::uint8_t>(id >> 8),
                                               static_cast<std::uint8_t>(id >> 16),
                                               static_cast<std::uint8_t>(id >> 24)};
        if (!classRequest(request::cancel, data)) return false;
        // A device ends the data it was sending, often with a short or zero-length packet, and
        // answers its status only once it has: the host reads on meanwhile.
        if (incoming && !drain(true)) return false;
        return waitUntilReady();
    } catch (...) {
        return false;
    }
}

bool USBTransport::resetDevice() noexcept {
    try {
        if (handle_ == nullptr) return false;
        clearHalts({});
        classRequest(request::deviceReset, {});
        const bool ready = waitUntilReady();
        // What it had sent ahead for the dropped transaction is still on its way.
        return drain(false) && ready;
    } catch (...) {
        return false;
    }
}

void USBTransport::sendingData(bool open) noexcept {
    if (marker_) marker_->set(open);
}

void USBTransport::synchronize() {
    if (handle_ == nullptr) throw usbClosedError();
    // Such a device takes the first command of this program as data, and says nothing of it
    // in its status. Where it stands is not known for sure either: the transfers that program
    // had queued may have gone on moving as it died. Only a reset brings every kind of device
    // back to idle from wherever it stood; a short packet would, from inside the phase, but
    // is taken as a broken command by a device that was already out of it.
    if (marker_ && marker_->open()) reset();
    if (marker_) marker_->set(false);
    const auto answer = status();
    if (answer && answer->code == statusOK && answer->halted.empty() && halted_.empty()) return;
    if (answer) {
        // Busy with, or waiting in, a transaction that nobody will finish: back to idle.
        if (answer->code != statusOK && answer->code != statusCancelled)
            classRequest(request::deviceReset, {});
        clearHalts(answer->halted);
        waitUntilReady();
    }
    // What it had sent ahead for that transaction is still on its way.
    drain(false);
}

void USBTransport::reset() {
    if (handle_ == nullptr) throw usbClosedError();
    checkUSB(libusb_reset_device(handle_));
    halted_.clear();
    // The interface comes back claimed, in its first alternate setting.
    if (alternate_ != 0) checkUSB(libusb_set_interface_alt_setting(handle_, interface_, alternate_));
    drain(false);
}

void USBTransport::close() noexcept {
    dropQueued();
    awaited_.reset();
    spare_.clear();
    marker_.reset();
    if (handle_ != nullptr) {
        if (claimed_) {
            libusb_release_interface(handle_, interface_);
            claimed_ = false;
        }
        libusb_close(handle_);
        handle_ = nullptr;
    }
    if (context_ != nullptr) {
        libusb_exit(context_);
        context_ = nullptr;
    }
}

} // namespace pylune
