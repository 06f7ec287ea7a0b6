#pragma once

#include "codec/Bytes.h"
#include "error/MTPError.h"
#include "session/BulkTransport.h"
#include "session/Operation.h"
#include "session/StopSignal.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace pylune {

class BulkQueue;

// MTP transactions over a bulk pipe: the command container, a data phase in either direction
// and the response, numbered and checked. A transaction that fails in a way that leaves the
// device's state unknown makes the session invalid for good and closes the transport; a
// failure response of the device (a ResponseFailure) usually leaves it valid.
//
// Every transaction moves through the transport's queue, so that only its first transfer
// finds the link idle: the command and what is already known to follow it are queued before
// anything is waited for. Without a data phase that is the response read; for an incoming
// phase of a stated size (an object's contents) the reads of the whole phase and the response
// read; for one of unknown size a first read of one packet, whose header tells the rest, and
// the response read, which a phase longer than that packet fills instead (the rest is queued
// behind it); for an outgoing phase its data, its zero-length packet and the response read.
// Reads are sized and checked exactly as one transfer at a time would be, in whole packets,
// and never queued to take more than the transaction sends: a read of data never reaches past
// the end of the phase as far as its length is known, so that a device that leaves out the
// zero-length packet after a phase of whole packets does not have its response taken as data,
// and a read queued for the response takes a packet of data only where the phase is longer than
// its first packet. Object
// data moves up to `BulkTransport::queueDepth` transfers ahead of the one awaited. Whatever
// is still in flight when a transaction ends, or fails, is cancelled and has ended before
// anything else reaches the device.
//
// A transaction that this side cannot finish is ended the way the device expects, so that the
// next transaction, or the next program, finds it in step. Where the device stands is what it
// has really taken and sent, not what this side has queued: a command still queued has not
// reached it, nor have data writes behind it.
//   - nothing of the transaction reached the device (its command failed): it is where it was;
//     the halts are cleared and the device is woken, and nothing more is needed;
//   - a sink that fails (a full disk): the transaction fails with the sink's error at once, and
//     the phase is ended as a stop ends it (below: an object's long rest cancelled, anything
//     else read and discarded up to the response); the session stays valid;
//   - a data phase to the device that this side breaks off, for any cause (a source that
//     fails, a stop request, a broken transfer), while the device may still be in it: the
//     phase is ended there before anything else is sent, with a short packet (a zero-length
//     one, or an empty data container when none of it had reached the device yet) and the
//     device's response is read; a device that waits on regardless is asked to cancel the
//     transaction (BulkTransport::cancel). What the device keeps of an object is thereby
//     always a prefix of it;
//   - a data phase from the device, of an object's contents, with more than `finishLimit`
//     left once it has begun (its first packet has come): the device is asked to cancel it.
//     Until it has begun, and for anything else (metadata, a response, what little is left
//     of an object), the rest is read and dropped up to the transaction's response, which is
//     all a device expects of a host;
//   - a device that answers none of that is reset with the class's Device Reset.
// A broken transfer or a malformed container ends the session all the same, once the device
// is back at the end of the transaction. A stop request never breaks off anything but object
// data: metadata and responses are always read to their end.
class MTPSession {
public:
    // Object data moves in pieces of at most this many bytes, never whole.
    static constexpr std::size_t pieceSize = 16384;
    // The most that `get` gathers into one buffer.
    static constexpr std::uint64_t metadataLimit = 0x2000000;
    // What is left of a data phase when a stop is requested is still moved, up to this many
    // bytes: finishing it costs less than a cancellation, which not every device survives
    // once its side of the phase is done.
    static constexpr std::uint64_t finishLimit = 1 << 20;

    explicit MTPSession(std::unique_ptr<BulkTransport> transport);

    // Opens the MTP session on the device; does nothing when it is open already.
    void open();

    // A transaction without a data phase; the response parameters.
    Parameters command(Operation operation, const Parameters& parameters = {});
    // A transaction whose data phase comes from the device, gathered whole (at most 32 MiB).
    Bytes get(Operation operation, const Parameters& parameters = {});
    // A transaction whose data phase comes from the device, handed to `sink` piece by piece.
    // With an `expected` size the device must send exactly that many bytes; without one, the
    // phase may be of any stated length.
    void receive(Operation operation, const Parameters& parameters, std::optional<std::uint64_t> expected,
                 const std::function<void(ByteView)>& sink);
    // A transaction that sends `data` as its data phase; the response parameters.
    Parameters send(Operation operation, const Parameters& parameters, ByteView data);
    // A transaction that sends exactly `size` bytes pulled from `source`, which fills up to
    // `into.size()` bytes and returns how many it wrote; anything short of what was asked
    // fails the transaction.
    Parameters send(Operation operation, const Parameters& parameters, std::uint64_t size,
                    const std::function<std::size_t(std::span<std::uint8_t> into)>& source);

    // Asked before each transaction and during data phases; not owned, may be null.
    void setStopSignal(StopSignal* stop) { stop_ = stop; }
    // What a transaction fails with when the program is stopping.
    static MTPError stopped();

    bool valid() const { return valid_; }
    bool opened() const { return opened_; }
    // Set once the device has sent a data container's header in a packet of its own; the
    // session then sends its headers the same way.
    bool separateHeader() const { return separateHeader_; }

    // After a transaction failed and made the session invalid: whether the pipe was brought
    // back to the end of that transaction first, so that a new session can begin on it.
    bool recovered() const { return recovered_; }

    // The engine's close: the session is neither open nor usable afterwards. The transport is
    // left to the caller.
    void markClosed();
    BulkTransport& transport() { return *transport_; }

private:
    // `receive`, with the 32 MiB cap on a phase of unstated size where it is `gathered` whole.
    void receivePhase(Operation operation, const Parameters& parameters,
                      std::optional<std::uint64_t> expected, const std::function<void(ByteView)>& sink,
                      bool gathered);
    // Which way a transaction's data phase goes.
    enum class Phase { none, incoming, outgoing };
    // Where the transaction under way is, as the device sees it, with what ending it early
    // needs. What of it reached the device is its queue's to tell.
    struct Position {
        std::uint32_t id = 0;
        Operation operation{};
        Phase phase = Phase::none;
        bool begun = false;     // incoming: the phase's first packet has come
        bool answered = false;  // the transaction's response has come
        std::uint64_t left = 0; // incoming: what is left of the phase, as far as it is known
    };

    template <typename Body>
    Parameters transaction(Operation operation, Phase phase, const Parameters& parameters, Body&& body);
    // `prepare` runs once the transaction may begin and before anything is sent.
    template <typename Prepare, typename Body>
    Parameters transaction(Operation operation, Phase phase, const Parameters& parameters, Prepare&& prepare,
                           Body&& body);
    void invalidate() noexcept;
    // Whether a data phase of `operation` with `left` bytes to come is worth breaking off
    // rather than finishing.
    static bool breaksOff(Operation operation, std::uint64_t left);
    bool stopRequested(Operation operation, std::uint64_t left) const;
    // Ends the data phase under way early for `reason`, a failure of this side, once what
    // `queue` holds has ended.
    Parameters abandon(std::exception_ptr reason, const BulkQueue& queue);
    // Brings the pipe back to the end of the transaction at `at`, broken by `failure`, with
    // `queue` telling what of it reached the device; whether it did.
    bool recover(const Position& at, const BulkQueue& queue, const std::exception_ptr& failure) noexcept;
    // Ends the data phase to the device of the transaction at `at` where the device stands,
    // `delivered` bytes into it, and reads the response; whether the device is in step.
    bool endOutgoing(const Position& at, std::uint64_t delivered) noexcept;
    // Reads and drops what is left of transaction `id`, at most `limit` bytes, up to and
    // including its response; whether that came. With `cancelLongPhase`, a data phase found
    // to begin with more than `finishLimit` to come is cancelled instead.
    bool skipRest(std::uint32_t id, std::uint64_t limit, bool cancelLongPhase = false) noexcept;
    // The response of transaction `id` in `packet`; noted as come when it is one.
    Parameters parseResponse(ByteView packet, std::uint32_t id);
    // The response, from what `queue` holds of the transaction and reads queued for it.
    Parameters readResponse(std::uint32_t id, BulkQueue& queue);

    std::unique_ptr<BulkTransport> transport_;
    std::uint32_t nextID_ = 0;
    bool opened_ = false;
    bool valid_ = true;
    bool active_ = false;
    bool separateHeader_ = false;
    bool recovered_ = false;
    std::optional<Position> position_;
    // A failure of this side in a transaction the device still finished in step.
    std::exception_ptr localFailure_;
    StopSignal* stop_ = nullptr;
};

} // namespace pylune
