/*
 * Mirrors every transfer it queues on the transport, in the same order, with its direction, length
 * and part, so that awaiting the oldest also updates per-part tallies. next pops both queues in
 * step, counts what each write delivered and tells the transport when this side's data phase is
 * over. dataRoom_ sums the lengths of Data-tagged reads still in flight. After a failed wait the
 * transport has cancelled the rest, so the records are cleared to match.
 */
#include "session/BulkQueue.h"

#include <algorithm>
#include <stdexcept>

namespace pylune {

void BulkQueue::write(ByteView data, Part part) {
    transport_.queueWrite(data);
    queued_.push_back({false, data.size(), part});
    ++tally(part).queued;
}

void BulkQueue::read(std::size_t length, Part part) {
    transport_.queueRead(length);
    queued_.push_back({true, length, part});
    if (part == Part::Data) dataRoom_ += length;
}

void BulkQueue::retag(Part from, Part to) {
    for (auto& queued : queued_) {
        if (!queued.read || queued.part != from) continue;
        if (from == Part::Data) dataRoom_ -= queued.length;
        if (to == Part::Data) dataRoom_ += queued.length;
        queued.part = to;
    }
}

std::size_t BulkQueue::inFlight(Part part) const {
    return static_cast<std::size_t>(std::count_if(queued_.begin(), queued_.end(),
                                                  [&](const Queued& queued) { return queued.part == part; }));
}

ByteView BulkQueue::next() {
    if (queued_.empty()) throw std::logic_error("Nothing is queued for the transaction.");
    const Queued oldest = queued_.front();
    queued_.pop_front();
    // Taken off before the wait, so a read that then fails no longer counts as room.
    if (oldest.read && oldest.part == Part::Data) dataRoom_ -= oldest.length;
    lastLength_ = oldest.length;
    try {
        const auto got = transport_.awaitQueued();
        if (!oldest.read) reached(oldest.part, oldest.length, true);
        return got;
    } catch (...) {
        if (!oldest.read) {
            // What moved of a write before it failed is the device's all the same; one that
            // moved all its bytes reached it whole. A zero-length packet that failed did not.
            const auto moved = std::min(transport_.movedByFailed(), oldest.length);
            // Example: a 1024-byte write that fails after 512 bytes adds 512 to delivered but
            // nothing to ended, so over(Data) stays false.
            reached(oldest.part, moved, oldest.length > 0 && moved == oldest.length);
        }
        // The transport has ended whatever else was queued.
        queued_.clear();
        dataRoom_ = 0;
        throw;
    }
}

void BulkQueue::reached(Part part, std::size_t moved, bool whole) {
    auto& writes = tally(part);
    writes.delivered += moved;
    if (whole) ++writes.ended;
    if (part == Part::Data && over(Part::Data)) transport_.sendingData(false);
}

void BulkQueue::finish() {
    while (!empty())
        next();
}

void BulkQueue::drop() noexcept {
    if (queued_.empty()) return;
    transport_.dropQueued();
    queued_.clear();
    dataRoom_ = 0;
}

} // namespace pylune
