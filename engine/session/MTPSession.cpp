#include "session/MTPSession.h"

#include "codec/ContainerHeader.h"
#include "codec/MTPReader.h"
#include "codec/MTPWriter.h"
#include "error/MTPError.h"
#include "session/BulkQueue.h"
#include "session/ResponseCode.h"
#include "session/ResponseFailure.h"
#include "system/SystemRandom.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

namespace pylune {
namespace {

constexpr std::size_t headerSize = ContainerHeader::size;
constexpr std::size_t maximumParameters = 5;
constexpr std::uint32_t lastTransactionID = 0xFFFFFFFF;
constexpr std::uint32_t largestStatedPayload = 0xFFFFFFFF - headerSize;
constexpr std::size_t largestResponse = headerSize + 4 * maximumParameters;
// While the rest of a broken transaction is read and dropped: how long the device may take to
// send more of it, and, once its response has come, how long a device in step stays quiet.
constexpr std::chrono::milliseconds recoveryPatience{1000};
constexpr std::chrono::milliseconds quietPatience{100};
// How many reads that end short it takes at most to come to the end of a broken transaction.
constexpr int shortReadLimit = 8;

[[noreturn]] void fail(const char* detail) {
    throw MTPError(code::Protocol, detail);
}

std::uint64_t roundedUp(std::uint64_t value, std::uint64_t multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

// A read of object data: whole packets, so that no packet is split between two reads.
std::size_t pieceLength(std::uint64_t rest, std::size_t packetSize) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(
        roundedUp(std::min<std::uint64_t>(rest, MTPSession::pieceSize), packetSize), MTPSession::pieceSize));
}

// Bytes that are exactly the response container of transaction `id`. The parameters of a
// failure response are never read, so one whose last parameter is cut short (umtp-responder
// answers Session Already Open so) is still its transaction's whole answer.
bool isResponseOf(ByteView bytes, std::uint32_t id) {
    if (bytes.size() < headerSize || bytes.size() > largestResponse) return false;
    // Any bytes at all may come here, so nothing of them is required.
    MTPReader reader(bytes);
    const auto length = reader.integer<std::uint32_t>();
    const auto type = reader.integer<std::uint16_t>();
    const auto code = reader.integer<std::uint16_t>();
    const auto transaction = reader.integer<std::uint32_t>();
    return type == ContainerHeader::response && transaction == id && length == bytes.size() &&
           (code != response::ok || bytes.size() % 4 == 0);
}

// The stated length of the data container of transaction `id` that `bytes` begin, if they
// begin one; nothing of them is required either.
std::optional<std::uint32_t> dataContainerLength(ByteView bytes, std::uint32_t id) {
    if (bytes.size() < headerSize) return std::nullopt;
    MTPReader reader(bytes);
    const auto length = reader.integer<std::uint32_t>();
    const auto type = reader.integer<std::uint16_t>();
    reader.integer<std::uint16_t>();
    const auto transaction = reader.integer<std::uint32_t>();
    if (type != ContainerHeader::data || transaction != id || length < headerSize) return std::nullopt;
    return length;
}

std::uint32_t newSessionID() {
    return randomBetween(1, 0xFFFFFFFE);
}

// Pulls exactly `into.size()` bytes from the source.
void pull(const std::function<std::size_t(std::span<std::uint8_t>)>& source, std::span<std::uint8_t> into) {
    if (source(into) != into.size()) fail("The local file ended before its declared size.");
}

} // namespace

MTPSession::MTPSession(std::unique_ptr<BulkTransport> transport)
    : transport_(std::move(transport)) {}

void MTPSession::open() {
    if (opened_) return;
    try {
        command(Operation::OpenSession, {newSessionID()});
    } catch (const ResponseFailure& failure) {
        // A session left open by an earlier program: close it and open ours.
        if (failure.code() != response::sessionAlreadyOpen) throw;
        command(Operation::CloseSession);
        command(Operation::OpenSession, {newSessionID()});
    }
    opened_ = true;
    nextID_ = 1;
}

void MTPSession::markClosed() {
    opened_ = false;
    valid_ = false;
}

void MTPSession::invalidate() noexcept {
    valid_ = false;
    transport_->close();
}

MTPError MTPSession::stopped() {
    return MTPError(code::Cancelled, "Stopped by user.");
}

bool MTPSession::breaksOff(Operation operation, std::uint64_t left) {
    return carriesObjectData(operation) && left > finishLimit;
}

bool MTPSession::stopRequested(Operation operation, std::uint64_t left) const {
    return breaksOff(operation, left) && stop_ != nullptr && stop_->requested(true);
}

template <typename Body>
Parameters MTPSession::transaction(Operation operation, Phase phase, const Parameters& parameters,
                                   Body&& body) {
    return transaction(
        operation, phase, parameters, [] {}, std::forward<Body>(body));
}

template <typename Prepare, typename Body>
Parameters MTPSession::transaction(Operation operation, Phase phase, const Parameters& parameters,
                                   Prepare&& prepare, Body&& body) {
    if (!valid_) throw MTPError(code::Disconnected, "Reconnect to open a new device session.");
    // A transaction started from inside another one's callback must not disturb it.
    if (active_ || parameters.size() > maximumParameters)
        fail("Overlapping transaction or invalid parameters.");
    if (stop_ != nullptr && stop_->requested(false)) throw stopped();
    // What fails here has not reached the device.
    prepare();
    const std::uint32_t id = nextID_;
    // Before OpenSession every transaction carries id 0, OpenSession included.
    if (opened_) {
        if (id == lastTransactionID) fail("The transaction counter requires a new session.");
        nextID_ = id + 1;
    }
    active_ = true;
    position_ = Position{id, operation, phase};
    // What reads dropped before this transaction had brought belongs to none that is still on.
    transport_->takeDropped();
    const bool sending = phase == Phase::outgoing;
    if (sending) transport_->sendingData(true);
    // The body queues what follows the command before anything is waited for; whatever is
    // still in flight when it ends, however it ends, is cancelled before the next step.
    BulkQueue queue(*transport_);
    Parameters result;
    try {
        MTPWriter container;
        for (const auto byte : ContainerHeader{static_cast<std::uint32_t>(headerSize + 4 * parameters.size()),
                                               ContainerHeader::command, opcode(operation), id}
                                   .encoded())
            container.integer(byte);
        for (const auto parameter : parameters)
            container.integer(parameter);
        queue.write(container.data(), BulkQueue::Part::Command);
        result = body(id, queue);
        queue.drop();
        active_ = false;
        position_.reset();
    } catch (const ResponseFailure& failure) {
        queue.drop();
        active_ = false;
        position_.reset();
        // The device answered: it is out of the transaction.
        if (sending) transport_->sendingData(false);
        // The device no longer knows our session or our numbering: nothing it says can be trusted.
        if (failure.code() == response::sessionNotOpen || failure.code() == response::invalidTransactionID)
            invalidate();
        // What failed here first is what the caller hears of.
        if (auto local = std::exchange(localFailure_, nullptr)) std::rethrow_exception(local);
        throw;
    } catch (...) {
        // A transport failure, a malformed container or a callback's failure leaves the device
        // somewhere in a transaction we can no longer finish: it is brought to that
        // transaction's end, so that the next connection finds it in step.
        queue.drop();
        active_ = false;
        localFailure_ = nullptr;
        if (const auto at = std::exchange(position_, std::nullopt))
            recovered_ = recover(*at, queue, std::current_exception());
        // A device still inside a data phase from this side is left marked so, for the next
        // program to reset.
        if (sending && recovered_) transport_->sendingData(false);
        invalidate();
        throw;
    }
    if (sending) transport_->sendingData(false);
    // The device finished the transaction in step; this side did not.
    if (auto failure = std::exchange(localFailure_, nullptr)) std::rethrow_exception(failure);
    return result;
}

bool MTPSession::recover(const Position& at, const BulkQueue& queue,
                         const std::exception_ptr& failure) noexcept {
    try {
        std::rethrow_exception(failure);
    } catch (const MTPError& error) {
        // A device that is gone needs nothing more.
        if (error.code() == code::Disconnected) return false;
    } catch (...) {
    }
    using Part = BulkQueue::Part;
    // A device that has not taken the command, or has answered it, is between transactions:
    // it needs only its halts cleared and, after a time-out, a word to wake it.
    if (queue.delivered(Part::Command) == 0 || at.answered) {
        transport_->settle();
        return true;
    }
    bool inStep = false;
    switch (at.phase) {
    case Phase::outgoing:
        // Until every write of the phase has reached it, the device waits for more.
        inStep = queue.over(Part::Data) ? skipRest(at.id, metadataLimit + pieceSize)
                                        : endOutgoing(at, queue.delivered(Part::Data));
        break;
    case Phase::incoming:
        // Only a device that has begun to send an object's contents expects to be asked to
        // cancel them, and only a long rest is worth it: a little is read to its end.
        if (carriesObjectData(at.operation) && at.begun && at.left > finishLimit)
            inStep = transport_->cancel(at.id, true);
        else
            inStep = skipRest(at.id, at.left + pieceSize, carriesObjectData(at.operation) && !at.begun);
        break;
    case Phase::none:
        inStep = skipRest(at.id, metadataLimit + pieceSize);
        break;
    }
    return inStep || transport_->resetDevice();
}

bool MTPSession::endOutgoing(const Position& at, std::uint64_t delivered) noexcept {
    try {
        transport_->settle();
        // A short packet ends a bulk transfer, and with it the phase, for a device that reads
        // its data a transfer at a time; one that has taken nothing yet gets a data container
        // with nothing in it, which ends the phase for every device.
        if (delivered == 0) {
            MTPWriter empty;
            for (const auto byte : ContainerHeader{static_cast<std::uint32_t>(headerSize),
                                                   ContainerHeader::data, opcode(at.operation), at.id}
                                       .encoded())
                empty.integer(byte);
            transport_->write(empty.data());
        } else {
            transport_->write({});
        }
        if (skipRest(at.id, metadataLimit + pieceSize)) return true;
    } catch (...) {
        // The device took nothing more: it may still listen to its class requests.
    }
    // A device that holds a phase to its stated length lets go of it only when asked to.
    return transport_->cancel(at.id, false);
}

bool MTPSession::skipRest(std::uint32_t id, std::uint64_t limit, bool cancelLongPhase) noexcept {
    try {
        bool answered = false;
        std::uint64_t dropped = 0;
        // A read that ends short ends a transfer of the device, and a transaction has only a
        // few left: the end of its data, a zero-length packet, its response. A device that
        // sends more of them, empty packets above all, will not come to an end.
        int shortReads = 0;
        // Takes one piece of what is left; what is known from it, if that ends the reading.
        const auto take = [&](ByteView piece) -> std::optional<bool> {
            // An object's contents that have only now begun to come, with much still to come:
            // the device is into them, and cancelling costs less than reading them.
            if (cancelLongPhase && dropped == 0)
                if (const auto length = dataContainerLength(piece, id)) {
                    const std::uint64_t toCome =
                        *length == ContainerHeader::unstatedLength
                            ? limit
                            : *length - std::min<std::uint64_t>(*length, piece.size());
                    if (toCome > finishLimit) return transport_->cancel(id, true);
                }
            dropped += piece.size();
            if (piece.size() < pieceSize) ++shortReads;
            // After the response, whatever still comes belongs to no transaction: dropped too.
            answered = answered || isResponseOf(piece, id);
            return std::nullopt;
        };
        // What reads queued for the transaction had brought before they were dropped came first,
        // the response perhaps.
        for (const auto& piece : transport_->takeDropped())
            if (const auto known = take(piece)) return *known;
        transport_->settle();
        int halts = 0;
        while (dropped <= limit && shortReads < shortReadLimit) {
            Bytes piece;
            try {
                piece = transport_->readWithin(pieceSize, answered ? quietPatience : recoveryPatience);
            } catch (const MTPError& error) {
                // A time-out: nothing more comes. A halt is cleared, and reading goes on.
                if (error.code() == code::Timeout) return answered;
                if (error.code() != code::Protocol || ++halts > 2) return false;
                transport_->settle();
                continue;
            }
            if (const auto known = take(piece)) return *known;
        }
    } catch (...) {
        // The pipe is gone: nothing is in step.
    }
    return false;
}

Parameters MTPSession::abandon(std::exception_ptr reason, const BulkQueue& queue) {
    const auto at = *std::exchange(position_, std::nullopt);
    // The first failure of this side is the transaction's, whatever followed it.
    if (!localFailure_) localFailure_ = std::move(reason);
    const bool inStep = at.phase == Phase::outgoing ? endOutgoing(at, queue.delivered(BulkQueue::Part::Data))
                                                    : transport_->cancel(at.id, true);
    if (!inStep) {
        recovered_ = transport_->resetDevice();
        std::rethrow_exception(std::exchange(localFailure_, nullptr));
    }
    // Its response, if any, has been read.
    return {};
}

Parameters MTPSession::readResponse(std::uint32_t id, BulkQueue& queue) {
    // The zero-length packet that ends a data phase of whole packets may come first; a read
    // queued for a data phase the device made shorter than planned takes the response as well.
    for (int attempt = 0; attempt < 3; ++attempt) {
        while (!queue.empty() && !queue.nextIsRead())
            queue.next(); // what is still in flight of the command and its data
        if (queue.empty()) queue.read(transport_->inputPacketSize(), BulkQueue::Part::Response);
        const auto packet = queue.next();
        if (!packet.empty()) return parseResponse(packet, id);
    }
    fail("The device returned repeated empty USB packets.");
}

Parameters MTPSession::parseResponse(ByteView packet, std::uint32_t id) {
    const auto header = ContainerHeader::read(packet);
    if (!isResponseOf(packet, id)) fail("Unexpected MTP response or transaction ID.");
    if (position_) position_->answered = true;
    if (header.code != response::ok) throw ResponseFailure(header.code);
    MTPReader reader(packet.subspan(headerSize));
    Parameters parameters;
    while (reader.remaining() > 0)
        parameters.push_back(reader.integer<std::uint32_t>());
    return parameters;
}

Parameters MTPSession::command(Operation operation, const Parameters& parameters) {
    return transaction(operation, Phase::none, parameters, [this](std::uint32_t id, BulkQueue& queue) {
        // Without a data phase the response is all that can follow the command.
        queue.read(transport_->inputPacketSize(), BulkQueue::Part::Response);
        return readResponse(id, queue);
    });
}

Bytes MTPSession::get(Operation operation, const Parameters& parameters) {
    Bytes data;
    receivePhase(
        operation, parameters, std::nullopt,
        [&data](ByteView piece) { data.insert(data.end(), piece.begin(), piece.end()); }, true);
    return data;
}

void MTPSession::receive(Operation operation, const Parameters& parameters,
                         std::optional<std::uint64_t> expected, const std::function<void(ByteView)>& sink) {
    receivePhase(operation, parameters, expected, sink, false);
}

void MTPSession::receivePhase(Operation operation, const Parameters& parameters,
                              std::optional<std::uint64_t> expected,
                              const std::function<void(ByteView)>& sink, bool gathered) {
    transaction(operation, Phase::incoming, parameters, [&](std::uint32_t id, BulkQueue& queue) {
        using Part = BulkQueue::Part;
        position_->left = expected.value_or(metadataLimit);
        const std::size_t packetSize = transport_->inputPacketSize();

        // Queues reads for `left` more bytes of the device's transfer, in whole packets and up
        // to the queue's depth, and once they cover it, the response read: two where the
        // transfer ends on a packet boundary, since a zero-length packet ends it then.
        const auto queueAhead = [&](std::uint64_t left, bool boundary) {
            while (queue.inFlight(Part::Data) < BulkTransport::queueDepth && queue.dataRoom() < left)
                queue.read(pieceLength(left - queue.dataRoom(), packetSize), Part::Data);
            if (queue.dataRoom() < left) return;
            while (queue.inFlight(Part::Response) < (boundary ? 2u : 1u))
                queue.read(packetSize, Part::Response);
        };
        // With a stated size the whole phase and its response are known before the header, and
        // queued behind the command. Otherwise a first read of one packet tells the rest: a
        // longer one would take the response too from a device that leaves out the zero-length
        // packet after a phase of whole packets. Most such phases fit that packet, so the
        // response read is queued with it; a longer phase fills that read instead.
        if (expected && separateHeader_) {
            queue.read(packetSize, Part::Header);
            queueAhead(*expected, *expected > 0 && *expected % packetSize == 0);
        } else if (expected) {
            const std::uint64_t container = headerSize + *expected;
            queueAhead(container, container % packetSize == 0);
        } else {
            queue.read(packetSize, Part::Data);
            queue.read(packetSize, Part::Response);
        }

        queue.next(); // the command
        // The first packet that came, after up to two zero-length ones.
        Bytes first;
        for (int attempt = 0;; ++attempt) {
            if (queue.empty()) queue.read(packetSize, Part::Data);
            const auto piece = queue.next();
            if (!piece.empty()) {
                first.assign(piece.begin(), piece.end());
                break;
            }
            if (attempt == 2) fail("The device returned repeated empty USB packets.");
        }
        bool endedFull = first.size() == queue.lastLength();
        const auto header = ContainerHeader::read(first);
        if (header.type == ContainerHeader::response) {
            parseResponse(first, id); // a failure response is thrown as it is
            fail("The device reported success without sending the requested data.");
        }
        if (header.type != ContainerHeader::data || header.code != opcode(operation) ||
            header.transactionID != id)
            fail("Unexpected MTP data container.");
        // The device is into its data phase from here on.
        position_->begun = true;

        std::uint64_t total = 0;
        if (header.length == ContainerHeader::unstatedLength) {
            if (!expected) fail("An unbounded metadata container was rejected.");
            total = *expected;
        } else {
            total = header.length - headerSize;
            // A container past 4 GiB may state its length as its low 32 bits (umtp-responder's
            // do): that is the expected size, as far as 32 bits can tell it.
            const bool wrapped =
                expected && headerSize + *expected > ContainerHeader::unstatedLength &&
                ((headerSize + *expected) & ContainerHeader::unstatedLength) == header.length;
            if (wrapped) total = *expected;
            if (expected && *expected != total) fail("The object size changed before download.");
            // Only a phase gathered whole is capped; a streamed one is bounded by its sink.
            if (!expected && gathered && total > metadataLimit) fail("The metadata exceeds the 32 MB limit.");
        }

        std::uint64_t received = first.size() - headerSize;
        position_->left = total - std::min(received, total);
        if (first.size() > headerSize && received > total) fail("The data container contains excess bytes.");
        // What was queued to follow the phase comes inside it: what is left of it fills those reads.
        if (received < total) queue.retag(Part::Response, Part::Data);
        if (first.size() == headerSize && total > 0)
            separateHeader_ = true;
        else if (received < total && first.size() % packetSize != 0)
            fail("The device ended the first data packet early.");
        // The device's transfer that carries the payload, and whether it ends on a packet
        // boundary (with a zero-length packet after it).
        const bool headerAlone = first.size() == headerSize && total > 0;
        const bool boundary = (headerAlone ? total : headerSize + total) % packetSize == 0;
        // Once the sink has failed, the rest of the phase is read and dropped, as a stop would
        // finish it: the device finishes the transaction in step, and the sink's failure is the
        // transaction's. A long rest of an object is cancelled instead, as a stop cancels it.
        const auto deliver = [&](ByteView piece) {
            if (localFailure_) return;
            try {
                sink(piece);
            } catch (...) {
                localFailure_ = std::current_exception();
            }
        };
        if (received > 0) deliver(ByteView(first).subspan(headerSize));

        while (received < total) {
            const std::uint64_t rest = total - received;
            if (localFailure_ ? breaksOff(operation, rest) : stopRequested(operation, rest)) {
                queue.drop();
                return abandon(localFailure_ ? localFailure_ : std::make_exception_ptr(stopped()), queue);
            }
            // Reads are queued to cover what is left of the phase and never more than that:
            // a read of data queued past its end would take the response.
            queueAhead(rest, boundary);
            const auto piece = queue.next();
            if (piece.empty() || piece.size() > rest)
                fail("The device ended the transfer early or sent excess data.");
            if (piece.size() < rest && piece.size() % packetSize != 0)
                fail("The device returned a short object stream.");
            endedFull = piece.size() == queue.lastLength();
            deliver(piece);
            received += piece.size();
            position_->left = total - received;
        }
        // A read that ended full at the last byte left the zero-length packet for the next.
        queueAhead(0, boundary && endedFull);
        return readResponse(id, queue);
    });
}

Parameters MTPSession::send(Operation operation, const Parameters& parameters, ByteView data) {
    std::size_t at = 0;
    return send(operation, parameters, data.size(), [&](std::span<std::uint8_t> into) {
        const auto count = std::min(into.size(), data.size() - at);
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at), count, into.begin());
        at += count;
        return count;
    });
}

Parameters MTPSession::send(Operation operation, const Parameters& parameters, std::uint64_t size,
                            const std::function<std::size_t(std::span<std::uint8_t>)>& source) {
    // The first piece is read before the command goes out: a source that fails at once
    // leaves the device untouched.
    const std::size_t packetSize = transport_->outputPacketSize();
    const std::uint64_t firstRoom = separateHeader_ ? pieceSize : packetSize - headerSize;
    Bytes first(static_cast<std::size_t>(std::min<std::uint64_t>(firstRoom, size)));
    const auto prepare = [&] { pull(source, first); };
    return transaction(
        operation, Phase::outgoing, parameters, prepare, [&](std::uint32_t id, BulkQueue& queue) {
            using Part = BulkQueue::Part;
            const ContainerHeader header{size <= largestStatedPayload
                                             ? static_cast<std::uint32_t>(size + headerSize)
                                             : ContainerHeader::unstatedLength,
                                         ContainerHeader::data, opcode(operation), id};
            const auto encoded = header.encoded();
            std::size_t lastWrite = 0;
            if (separateHeader_) {
                queue.write(encoded, Part::Data);
                lastWrite = encoded.size();
                if (!first.empty()) {
                    queue.write(first, Part::Data);
                    lastWrite = first.size();
                }
            } else {
                // The first piece shares a packet with the header.
                Bytes packet(encoded.begin(), encoded.end());
                packet.insert(packet.end(), first.begin(), first.end());
                queue.write(packet, Part::Data);
                lastWrite = packet.size();
            }
            std::uint64_t sent = first.size();
            Bytes piece;
            // Pieces are pulled from the source while the ones before them move; the command, the
            // data, its zero-length packet and the response read are all queued before the last
            // of them is waited for.
            for (;;) {
                while (sent < size && queue.inFlight(Part::Data) < BulkTransport::queueDepth) {
                    // A device takes the first part of a data container as it takes any container,
                    // and can drop the phase only once it is into its data: a stop waits a piece.
                    // What is queued still goes out first, so the device gets what it would have
                    // got one write at a time.
                    if (sent > pieceSize && stopRequested(operation, size - sent)) {
                        queue.finish();
                        return abandon(std::make_exception_ptr(stopped()), queue);
                    }
                    piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size - sent, pieceSize)));
                    try {
                        pull(source, piece);
                    } catch (...) {
                        const auto failure = std::current_exception();
                        queue.finish();
                        return abandon(failure, queue);
                    }
                    queue.write(piece, Part::Data);
                    lastWrite = piece.size();
                    sent += piece.size();
                }
                if (sent == size) break;
                queue.next();
            }
            // A data phase of whole packets would not end without a zero-length packet.
            if (lastWrite % packetSize == 0) queue.write({}, Part::Data);
            // The phase ends once these have reached the device, not before.
            queue.close(Part::Data);
            queue.read(transport_->inputPacketSize(), Part::Response);
            return readResponse(id, queue);
        });
}

} // namespace pylune
