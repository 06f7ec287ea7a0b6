/*
 * Keeps a record, oldest first, that runs parallel to the transport's queue. Each write or read is
 * queued on the transport and noted with its length and part. `next` pops the record before it
 * waits, so the two stay in step even when waiting fails.
 */
#include "session/TransferQueue.h"

#include <algorithm>
#include <stdexcept>

namespace pylune {

void TransferQueue::write(ByteView data, Part part) {
    transport_.queueWrite(data);
    queued_.push_back({false, data.size(), part});
}

void TransferQueue::read(std::size_t length, Part part) {
    transport_.queueRead(length);
    queued_.push_back({true, length, part});
    // Only data reads count toward the room, so two of 16384 give 32768.
    if (part == Part::Data) dataRoom_ += length;
}

std::size_t TransferQueue::inFlight(Part part) const {
    return static_cast<std::size_t>(std::count_if(queued_.begin(), queued_.end(),
                                                  [&](const Queued& queued) { return queued.part == part; }));
}

ByteView TransferQueue::next() {
    if (queued_.empty()) throw std::logic_error("Nothing is queued for the transaction.");
    const Queued oldest = queued_.front();
    queued_.pop_front();
    if (oldest.read && oldest.part == Part::Data) dataRoom_ -= oldest.length;
    lastLength_ = oldest.length;
    try {
        return transport_.awaitQueued();
    } catch (...) {
        // The transport has ended whatever else was queued.
        queued_.clear();
        // Clearing the records keeps them matching the transport queue, which the failure has
        // emptied.
        dataRoom_ = 0;
        throw;
    }
}

void TransferQueue::finish() {
    while (!empty())
        next();
}

void TransferQueue::drop() noexcept {
    if (queued_.empty()) return;
    transport_.dropQueued();
    queued_.clear();
    dataRoom_ = 0;
}

} // namespace pylune
