#include "session/BulkTransport.h"

#include <stdexcept>

namespace pylune {

void BulkTransport::queueRead(std::size_t maxLength) {
    queued_.push_back(maxLength);
}

void BulkTransport::queueWrite(ByteView data) {
    try {
        write(data);
    } catch (...) {
        dropQueued();
        throw;
    }
    queued_.push_back(std::nullopt);
}

ByteView BulkTransport::awaitQueued() {
    if (queued_.empty()) throw std::logic_error("Nothing is queued on the bulk pipe.");
    const auto next = queued_.front();
    queued_.pop_front();
    if (!next) return {};
    try {
        lastRead_ = read(*next);
    } catch (...) {
        dropQueued();
        throw;
    }
    return lastRead_;
}

void BulkTransport::dropQueued() noexcept {
    queued_.clear();
}

} // namespace pylune
