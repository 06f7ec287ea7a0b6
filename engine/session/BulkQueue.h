#pragma once

#include "codec/Bytes.h"
#include "session/BulkTransport.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>

namespace pylune {

// The transfers of one transaction in flight on the transport's queue, oldest first, each
// with the part it was queued for. A transaction queues what it already knows it will need
// before it waits for any of it, so that the link does not wait for this side between them.
// What is still in flight when the queue goes away is cancelled and has ended before anything
// else reaches the device: a read queued past the end of the transaction takes nothing, since
// a device sends nothing more until the next command.
// It also keeps what of each part's writes the device has really taken, which is what tells
// a broken transaction's recovery where the device stands (a write queued is not yet sent),
// and tells the transport once a data phase from this side is over.
class BulkQueue {
public:
    enum class Part { Command, Header, Data, Response };

    explicit BulkQueue(BulkTransport& transport)
        : transport_(transport) {}
    ~BulkQueue() { drop(); }
    BulkQueue(const BulkQueue&) = delete;
    BulkQueue& operator=(const BulkQueue&) = delete;

    void write(ByteView data, Part part);
    void read(std::size_t length, Part part);

    bool empty() const { return queued_.empty(); }
    // Transfers in flight for a part.
    std::size_t inFlight(Part part) const;
    // What the reads in flight for the data phase can still take.
    std::uint64_t dataRoom() const { return dataRoom_; }
    // Counts the reads in flight for `from` as reads for `to` from now on: a read queued for
    // what was expected to follow a phase, that the phase fills instead.
    void retag(Part from, Part to);
    // Whether the oldest transfer is a read; the queue must not be empty.
    bool nextIsRead() const { return queued_.front().read; }
    // Waits for the oldest transfer to end: what a read brought, valid until the next call;
    // nothing for a write.
    ByteView next();
    // The length the transfer that `next` gave last was queued with.
    std::size_t lastLength() const { return lastLength_; }
    // Waits for every queued transfer to end; what reads bring is dropped.
    void finish();
    // Cancels every queued transfer and waits until each has ended.
    void drop() noexcept;

    // Bytes of a part's writes that reached the device, a failed write's whole packets
    // included.
    std::uint64_t delivered(Part part) const { return tally(part).delivered; }
    // Says that every write of `part` has been queued.
    void close(Part part) { tally(part).closed = true; }
    // Whether every write of `part` is queued and has reached the device whole: its side of
    // that part is over.
    bool over(Part part) const { return tally(part).closed && tally(part).ended == tally(part).queued; }

private:
    struct Queued {
        bool read;
        std::size_t length;
        Part part;
    };
    struct Writes {
        std::size_t queued = 0;
        std::size_t ended = 0;
        std::uint64_t delivered = 0;
        bool closed = false;
    };
    // Counts what of a write of `part` reached the device, and tells the transport once a
    // data phase from this side is over.
    void reached(Part part, std::size_t moved, bool whole);
    static constexpr std::size_t partCount = 4;

    const Writes& tally(Part part) const { return writes_[static_cast<std::size_t>(part)]; }
    Writes& tally(Part part) { return writes_[static_cast<std::size_t>(part)]; }

    BulkTransport& transport_;
    std::deque<Queued> queued_;
    std::uint64_t dataRoom_ = 0;
    std::size_t lastLength_ = 0;
    std::array<Writes, partCount> writes_{};
};

} // namespace pylune
