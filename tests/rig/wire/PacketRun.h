#pragma once

#include "wire/CableMessage.h"

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

// Packets travel between the cable and a device side in runs: one message carries the packets
// of one endpoint that are ready together, its header telling how many (value) and the size of
// each but the last (extra); the last holds the rest, and may be empty (a zero-length packet).
// Every packet keeps its own size, so what a run carries is what the packets one by one would
// have carried, at a message per run instead of one per packet.
namespace pylune::rig {

// A run being made: packets join it while each before them had the size of the first.
class PacketRun {
public:
    // Whether a packet of `size` bytes may join.
    bool takes(std::size_t size) const {
        if (count_ == 0) return size <= chunkSize;
        return lastSize_ == packetSize_ && bytes_.size() + size <= chunkSize;
    }
    void add(ByteView packet) {
        if (count_ == 0) packetSize_ = packet.size();
        bytes_.insert(bytes_.end(), packet.begin(), packet.end());
        lastSize_ = packet.size();
        ++count_;
    }
    bool empty() const { return count_ == 0; }
    std::uint32_t count() const { return count_; }

    // Sends it as one message of `kind` on `fd`; false when the peer is gone.
    bool send(int fd, Kind kind, std::uint8_t endpoint) const {
        return sendMessage(fd, header(kind, endpoint), bytes_);
    }
    Header header(Kind kind, std::uint8_t endpoint) const {
        return Header{
            kind, endpoint, 0, 0, static_cast<std::int32_t>(count_), static_cast<std::uint32_t>(packetSize_)};
    }
    ByteView payload() const { return bytes_; }

private:
    Bytes bytes_;
    std::size_t packetSize_ = 0;
    std::size_t lastSize_ = 0;
    std::uint32_t count_ = 0;
};

// The packets of run messages as they arrive, taken one at a time.
class PacketQueue {
public:
    // Adds the packets of a run message; false (and nothing added) when it is not one.
    bool push(const Message& message) {
        const auto count = static_cast<std::uint32_t>(std::max(message.header.value, 1));
        const std::size_t size = count > 1 ? message.header.extra : message.payload.size();
        if (message.payload.size() < (count - 1) * size) return false;
        // The bytes of runs taken before hold this one, so that a steady flow allocates nothing.
        Bytes bytes;
        if (!spare_.empty()) {
            bytes = std::move(spare_.back());
            spare_.pop_back();
        }
        bytes.assign(message.payload.begin(), message.payload.end());
        runs_.push_back(Run{std::move(bytes), size, count, 0});
        packets_ += count;
        return true;
    }
    bool empty() const { return packets_ == 0; }
    std::uint64_t size() const { return packets_; }
    // The next packet; valid until it is popped.
    ByteView front() const {
        const Run& run = runs_.front();
        const std::size_t at = run.next * run.packetSize;
        const std::size_t length = run.next + 1 < run.count ? run.packetSize : run.bytes.size() - at;
        return ByteView(run.bytes).subspan(at, length);
    }
    void pop() {
        --packets_;
        if (++runs_.front().next < runs_.front().count) return;
        if (spare_.size() < spareRuns) spare_.push_back(std::move(runs_.front().bytes));
        runs_.pop_front();
    }
    void clear() {
        runs_.clear();
        packets_ = 0;
    }

private:
    struct Run {
        Bytes bytes;
        std::size_t packetSize;
        std::uint32_t count;
        std::uint32_t next;
    };
    static constexpr std::size_t spareRuns = 4;
    std::deque<Run> runs_;
    std::vector<Bytes> spare_;
    std::uint64_t packets_ = 0;
};

// How many packets a run message carries, as counted against the credit that let it come.
inline std::uint64_t packetsIn(const Header& header) {
    return static_cast<std::uint64_t>(std::max(header.value, 1));
}

} // namespace pylune::rig
