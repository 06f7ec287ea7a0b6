#pragma once

#include "session/BulkTransport.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pylune::testing {

// Passes every transfer on to another transport and notes it, so a test can see the
// transfers a session makes: a read's requested length and what came back, a write's bytes
// (only its length for long ones, so 5 GB are not kept); the ways back into step it asks
// for; and what it says of data phases from this side.
class RecordingTransport final : public BulkTransport {
public:
    struct Transfer {
        bool write = false;
        std::size_t requested = 0; // a read's maxLength
        std::size_t moved = 0;
        Bytes bytes; // the first 32 bytes moved
        friend bool operator==(const Transfer&, const Transfer&) = default;
    };

    explicit RecordingTransport(std::unique_ptr<BulkTransport> inner)
        : inner_(std::move(inner)) {}

    std::size_t inputPacketSize() const override { return inner_->inputPacketSize(); }
    std::size_t outputPacketSize() const override { return inner_->outputPacketSize(); }
    Bytes read(std::size_t maxLength) override {
        auto data = inner_->read(maxLength);
        note(false, maxLength, data);
        return data;
    }
    Bytes readWithin(std::size_t maxLength, std::chrono::milliseconds patience) override {
        auto data = inner_->readWithin(maxLength, patience);
        note(false, maxLength, data);
        return data;
    }
    void write(ByteView data) override {
        inner_->write(data);
        note(true, 0, data);
    }
    void close() noexcept override { inner_->close(); }
    // The queue is the defaults' (a read moves when awaited, a write at once), noted as used.
    void queueRead(std::size_t maxLength) override {
        queueing.push_back("read " + std::to_string(maxLength));
        BulkTransport::queueRead(maxLength);
    }
    void queueWrite(ByteView data) override {
        queueing.push_back("write " + std::to_string(data.size()));
        BulkTransport::queueWrite(data);
    }
    ByteView awaitQueued() override {
        queueing.emplace_back("await");
        return BulkTransport::awaitQueued();
    }
    void dropQueued() noexcept override {
        queueing.emplace_back("drop");
        BulkTransport::dropQueued();
    }
    void settle() noexcept override { inner_->settle(); }
    bool cancel(std::uint32_t id, bool incoming) noexcept override {
        cancels.push_back(id);
        return inner_->cancel(id, incoming);
    }
    bool resetDevice() noexcept override {
        ++deviceResets;
        return inner_->resetDevice();
    }
    void sendingData(bool open) noexcept override {
        phases.push_back(open);
        inner_->sendingData(open);
    }
    void synchronize() override { inner_->synchronize(); }
    void reset() override { inner_->reset(); }

    BulkTransport& inner() { return *inner_; }
    std::vector<Transfer> log;
    std::vector<std::string> queueing;  // "read N", "write N", "await", "drop", in order
    std::vector<std::uint32_t> cancels; // the transactions it asked the device to cancel
    std::vector<bool> phases;           // whether the session said a phase may be open, in order
    int deviceResets = 0;

private:
    void note(bool write, std::size_t requested, ByteView data) {
        const auto kept = data.first(std::min<std::size_t>(data.size(), 32));
        log.push_back({write, requested, data.size(), Bytes(kept.begin(), kept.end())});
    }

    std::unique_ptr<BulkTransport> inner_;
};

} // namespace pylune::testing
