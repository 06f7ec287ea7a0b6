#pragma once

#include "codec/Bytes.h"
#include "session/BulkTransport.h"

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
class TransferQueue {
public:
    enum class Part { Command, Header, Data, Response };

    explicit TransferQueue(BulkTransport& transport)
        : transport_(transport) {}
    ~TransferQueue() { drop(); }
    TransferQueue(const TransferQueue&) = delete;
    TransferQueue& operator=(const TransferQueue&) = delete;

    void write(ByteView data, Part part);
    void read(std::size_t length, Part part);

    bool empty() const { return queued_.empty(); }
    // Transfers in flight for a part.
    std::size_t inFlight(Part part) const;
    // What the reads in flight for the data phase can still take.
    std::uint64_t dataRoom() const { return dataRoom_; }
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

private:
    struct Queued {
        bool read;
        std::size_t length;
        Part part;
    };

    BulkTransport& transport_;
    std::deque<Queued> queued_;
    std::uint64_t dataRoom_ = 0;
    std::size_t lastLength_ = 0;
};

} // namespace pylune
