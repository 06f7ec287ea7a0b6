/*
 * Default queue with nothing in flight: queueing only records a transfer, and awaitQueued makes it
 * with the blocking read or write.
 */
#include "session/BulkTransport.h"

#include <stdexcept>

namespace pylune {

void BulkTransport::queueRead(std::size_t maxLength) {
    queued_.push_back({true, maxLength, {}});
}

void BulkTransport::queueWrite(ByteView data) {
    queued_.push_back({false, data.size(), Bytes(data.begin(), data.end())});
}

ByteView BulkTransport::awaitQueued() {
    if (queued_.empty()) throw std::logic_error("Nothing is queued on the bulk pipe.");
    const auto next = std::move(queued_.front());
    queued_.pop_front();
    try {
        if (!next.read) {
            write(next.bytes);
            return {};
        }
        // Held in lastRead_ so that the returned view stays valid until the next call.
        lastRead_ = read(next.length);
    } catch (...) {
        // Cancels the rest, as the queue's contract requires.
        dropQueued();
        throw;
    }
    return lastRead_;
}

void BulkTransport::dropQueued() noexcept {
    queued_.clear();
}

} // namespace pylune
