#pragma once

#include "error/MTPError.h"
#include "session/BulkTransport.h"
#include "usb/DataPhaseMarker.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

struct libusb_context;
struct libusb_device;
struct libusb_device_handle;
struct libusb_interface_descriptor;

namespace pylune {

// The one USB interface that speaks MTP, opened through libusb, moving raw bytes over its
// two bulk endpoints. One instance owns one open device and its libusb context.
//
// Getting back in step is the USB still-image class's business, done with its class requests
// on the interface: Get Device Status (whether the device is busy and which endpoints it has
// halted), Device Reset (back to idle), Cancel (drop one transaction of object data), and the
// standard clear-halt; then a bus reset. A device whose status is OK with nothing halted
// costs one control transfer and nothing else.
class USBTransport final : public BulkTransport {
public:
    // Sets up libusb, finds the single MTP interface of the single MTP device and opens it.
    static std::unique_ptr<USBTransport> discover();

    ~USBTransport() override;
    USBTransport(const USBTransport&) = delete;
    USBTransport& operator=(const USBTransport&) = delete;

    std::size_t inputPacketSize() const override { return inputPacketSize_; }
    std::size_t outputPacketSize() const override { return outputPacketSize_; }
    Bytes read(std::size_t maxLength) override;
    Bytes readWithin(std::size_t maxLength, std::chrono::milliseconds patience) override;
    void write(ByteView data) override;
    void close() noexcept override;

    // Object data moves as asynchronous transfers, several in flight on one endpoint, so the
    // host controller always has the next one at hand. Events are handled on this thread,
    // only while a queued transfer is awaited or dropped.
    void queueRead(std::size_t maxLength) override;
    void queueWrite(ByteView data) override;
    ByteView awaitQueued() override;
    void dropQueued() noexcept override;
    std::vector<Bytes> takeDropped() noexcept override { return std::exchange(dropped_, {}); }
    std::size_t movedByFailed() const noexcept override { return movedByFailed_; }
    void sendingData(bool open) noexcept override;
    void limitWaiting(std::optional<WaitLimit> limit) noexcept override;
    std::chrono::milliseconds waited() const noexcept override { return waited_; }

    void settle() noexcept override;
    bool cancel(std::uint32_t id, bool incoming) noexcept override;
    bool resetDevice() noexcept override;
    // First resets a device that the program that held it before left inside a data phase
    // from it, by dying there.
    void synchronize() override;
    void reset() override;

private:
    // The device's answer to Get Device Status.
    struct Status {
        std::uint16_t code = 0;
        std::vector<std::uint8_t> halted; // addresses of the bulk endpoints halted
    };

    // One usable MTP interface found while scanning.
    struct Candidate {
        libusb_device* device = nullptr;
        int configuration = 0;
        int interface = 0;
        int alternate = 0;
        std::uint8_t input = 0;
        std::uint8_t output = 0;
        std::size_t inputSize = 0;
        std::size_t outputSize = 0;
    };

    // One asynchronous transfer and the buffer it moves.
    struct Queued;
    struct QueuedDeleter {
        void operator()(Queued* queued) const noexcept;
    };
    using QueuedTransfer = std::unique_ptr<Queued, QueuedDeleter>;

    USBTransport(libusb_context* context, const Candidate& candidate);
    static std::optional<Candidate> candidate(libusb_device* device, std::optional<MTPError>& lastOpenError);
    static std::optional<Candidate> test(libusb_device* device, const libusb_interface_descriptor& setting,
                                         std::optional<MTPError>& lastOpenError);

    // How long a transfer or request whose own time-out is `timeout` may wait now.
    unsigned int patience(unsigned int timeout) const noexcept;
    // `result`, once a time-out after waiting `waited` milliseconds is counted against the limit.
    int counted(int result, unsigned int waited) noexcept;
    Bytes readFor(std::size_t maxLength, unsigned int timeout);
    // Queues a transfer of `length` bytes, the first of them `outgoing`'s.
    void submit(std::uint8_t endpoint, std::size_t length, ByteView outgoing);
    // Keeps a transfer that has ended for a later one.
    void spare(QueuedTransfer queued);
    // Handles events until `queued` has ended; false when libusb cannot wait any more.
    bool waitUntilEnded(Queued& queued) noexcept;
    // `result`, once a stall in it is remembered.
    int noted(int result, std::uint8_t endpoint);
    int bulk(std::uint8_t endpoint, std::uint8_t* data, std::size_t length, int& transferred,
             unsigned int timeout);
    // Nothing when the device does not answer the request; fails only when it is gone.
    std::optional<Status> status();
    bool classRequest(std::uint8_t request, ByteView data);
    void clearHalts(const std::vector<std::uint8_t>& reported);
    // Polls the status until the device is idle with nothing halted, for a bounded time.
    bool waitUntilReady();
    // Reads and drops what the device still sends, until nothing more comes or (with
    // `untilShort`) a transfer ends short; false when it will not stop sending.
    bool drain(bool untilShort);

    libusb_context* context_ = nullptr; // set only once the device is fully prepared
    libusb_device_handle* handle_ = nullptr;
    bool claimed_ = false;
    int interface_ = 0;
    int alternate_ = 0;
    std::uint8_t input_ = 0;
    std::uint8_t output_ = 0;
    std::size_t inputPacketSize_ = 0;
    std::size_t outputPacketSize_ = 0;
    unsigned int timeout_ = 15000;      // milliseconds, per transfer
    std::set<std::uint8_t> halted_;     // endpoints a transfer found halted, not cleared since
    std::deque<QueuedTransfer> queued_; // in flight, oldest first
    QueuedTransfer awaited_;            // the last one awaited, whose data the caller holds
    std::vector<QueuedTransfer> spare_; // ended, kept for the next ones
    std::size_t movedByFailed_ = 0;
    std::vector<Bytes> dropped_;            // what dropped reads had brought
    std::optional<DataPhaseMarker> marker_; // none where the user has no folder for it
    std::optional<WaitLimit> waitLimit_;
    std::chrono::milliseconds waited_{}; // by time-outs, since the limit was set
};

} // namespace pylune
