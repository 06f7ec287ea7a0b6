#pragma once

#include "codec/Bytes.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace pylune {

// The raw pipe to the phone: one call is one USB transfer. Implemented over libusb by
// USBTransport and, in tests, by the virtual phone.
class BulkTransport {
public:
    virtual ~BulkTransport() = default;

    // Maximum packet sizes of the bulk IN and OUT pipes (64, 512 or 1024 over USB).
    virtual std::size_t inputPacketSize() const = 0;
    virtual std::size_t outputPacketSize() const = 0;

    // One transfer from the device of at most `maxLength` bytes: exactly what arrived,
    // possibly nothing (a zero-length packet).
    virtual Bytes read(std::size_t maxLength) = 0;
    // One transfer of all of `data`; empty data sends a zero-length packet. Fails rather
    // than send part of it.
    virtual void write(ByteView data) = 0;
    // Releases the device; may be called any number of times. Later reads and writes fail.
    virtual void close() noexcept = 0;

    // Transactions move through a queue, so that the link need not wait for this side between
    // two transfers. Each queued transfer is one transfer as `read` or `write` makes it, with
    // the same results and failures; those of one direction move and end in the order queued,
    // and they are awaited in the order queued, whatever their direction. Whenever a call
    // here fails, every other queued transfer has been cancelled and has ended.
    // The defaults keep none in flight: each transfer moves when it is awaited.
    // The most transfers of a data phase that a session keeps in flight.
    static constexpr std::size_t queueDepth = 4;
    // Queues one read of at most `maxLength` bytes.
    virtual void queueRead(std::size_t maxLength);
    // Queues one write of all of `data`, which is copied.
    virtual void queueWrite(ByteView data);
    // Waits for the oldest queued transfer to end: what a read brought, valid until the next
    // call here; nothing for a write.
    virtual ByteView awaitQueued();
    // Cancels every queued transfer and waits until each has ended. What a read among them had
    // brought by then left the device all the same: it is kept for `takeDropped`.
    virtual void dropQueued() noexcept;
    // What the reads that drops ended had brought, oldest first, each once.
    virtual std::vector<Bytes> takeDropped() noexcept { return {}; }
    // What the last transfer that failed had moved by then: whole packets, which the other
    // side has taken (of a write) or which are lost (of a read).
    virtual std::size_t movedByFailed() const noexcept { return 0; }

    // Whether the device may be inside a data phase from this side, told as it changes: from
    // before the command of a transaction that sends data goes out until the device has taken
    // all of that data, or the phase was ended otherwise. A device left inside a phase by a
    // program that died takes whatever comes next as that phase's data, the next program's
    // first command included; a transport that can tell the next program so (USBTransport, by
    // a marker file) has the device reset before anything else is sent to it.
    virtual void sendingData(bool /*open*/) noexcept {}

    // Bounds what waiting on a device that does not answer costs, for a step that must answer
    // in time (a connect): every transfer and request waits at most `each`, and those that time
    // out wait `total` in all; once that is spent, each waits the least it can. Nothing: each
    // waits the transport's own time-out again.
    struct WaitLimit {
        std::chrono::milliseconds each;
        std::chrono::milliseconds total;
    };
    virtual void limitWaiting(std::optional<WaitLimit> /*limit*/) noexcept {}
    // What the transfers and requests that timed out waited since the limit was set.
    virtual std::chrono::milliseconds waited() const noexcept { return {}; }

    // The ways back into step that the USB still-image class gives a host. A pipe without
    // them (the defaults) knows no way back: a transaction broken off ends the connection.

    // One read as `read` makes it, that waits at most `patience` for data instead of the
    // pipe's own time-out: for what may or may not still come.
    virtual Bytes readWithin(std::size_t maxLength, std::chrono::milliseconds /*patience*/) {
        return read(maxLength);
    }
    // After a failed transfer: clears the halts this side saw, then asks the device its status
    // (which wakes a device that stood still) and clears the halts it reports.
    virtual void settle() noexcept {}
    // Asks the device to drop transaction `id`, whose data phase of object data this side
    // cannot finish, and waits for it to end that phase (what it still sends of incoming data
    // is read and discarded) and to be ready again. True when it is ready for the next
    // transaction. Only a transfer of an object's contents may be ended so: a device that is
    // asked to cancel anything else may take it as the host going away.
    virtual bool cancel(std::uint32_t /*id*/, bool /*incoming*/) noexcept { return false; }
    // The class's Device Reset: the device drops whatever transaction it is in and goes back
    // to idle; what it had ready to send is read and dropped. True when it is ready again.
    virtual bool resetDevice() noexcept { return false; }
    // Brings the pipe into a known state before a connection's first transaction, whatever
    // an earlier program left half done on it. Fails only when the device cannot be reached.
    virtual void synchronize() {}
    // Resets the device as replugging it would, for a device still out of step after
    // everything above.
    virtual void reset() {}

private:
    // The defaults' queue: a read's length, or the bytes of a write.
    struct Queued {
        bool read;
        std::size_t length;
        Bytes bytes;
    };
    std::deque<Queued> queued_;
    Bytes lastRead_;
};

} // namespace pylune
