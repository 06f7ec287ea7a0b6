// The link model: what it charges, when transfers complete, and how the cable applies it to
// transfers in flight together. The accounting is checked, never the wall time.
#include "cable/LinkModel.h"

#include "checks/RigDevice.h"
#include "checks/RigSession.h"
#include "support/TemporaryDirectory.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pylune::testing {
namespace {

using rig::Clock;
using rig::Link;
using rig::LinkModel;
using std::chrono::microseconds;
using std::chrono::nanoseconds;

constexpr std::size_t piece = 16384; // bytes
// A piece at 40 MB/s, and the usb2 turnaround.
constexpr double carrying = 409.6; // µs
constexpr double latency = 500;    // µs

Clock::time_point at(double us) {
    return Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::micro>(us)));
}

double microsecondsOf(Clock::duration duration) {
    return std::chrono::duration<double, std::micro>(duration).count();
}

TEST(LinkModel, OnlyATransferThatFindsTheLinkIdlePaysTheTurnaround) {
    const struct Step {
        double submitted, moved; // µs
        bool behindAnother;      // another transfer of its endpoint still waits for its data
        bool queued;
        double completes; // µs
    } steps[] = {
        // One at a time: each waits for the last to complete, so each finds the link idle.
        {0, 10, false, false, latency + carrying},
        {1000, 1010, false, false, 1000 + latency + carrying},
        // Four submitted together: the first pays the turnaround, the rest follow it directly.
        {3000, 3010, false, false, 3000 + latency + carrying},
        {3001, 3020, true, true, 3000 + latency + 2 * carrying},
        {3002, 3030, true, true, 3000 + latency + 3 * carrying},
        {3003, 3040, true, true, 3000 + latency + 4 * carrying},
        // Submitted when the one before has completed for the host but the link still carries
        // others: queued although nothing waits on its endpoint.
        {4000, 4010, false, true, 3000 + latency + 5 * carrying},
        // Its data moved late (a slow device): it completes then, and the next one is carried
        // after it; the link does not make up the time it stood unused.
        {5000, 9000, true, true, 9000},
        {5001, 9001, true, true, 9000 + carrying},
        // Long after everything: idle again.
        {20000, 20001, false, false, 20000 + latency + carrying},
    };
    Link link(*LinkModel::named("usb2"));
    int queued = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.submitted);
        ASSERT_EQ(link.queues(at(step.submitted), step.behindAnother), step.queued);
        const auto completes = link.carry(at(step.submitted), at(step.moved), piece, step.queued);
        EXPECT_NEAR(microsecondsOf(completes.time_since_epoch()), step.completes, 0.1);
        queued += step.queued;
    }
    const double transfers = std::size(steps);
    EXPECT_EQ(link.queuedTransfers(), static_cast<std::uint64_t>(queued));
    EXPECT_NEAR(microsecondsOf(link.floor()), transfers * carrying, 0.1);
    EXPECT_NEAR(microsecondsOf(link.charged()), transfers * carrying + (transfers - queued) * latency, 0.1);
}

TEST(LinkModel, WithoutAModelTransfersCompleteWhenTheirDataMoved) {
    Link link(*LinkModel::named("none"));
    EXPECT_EQ(link.carry(at(0), at(10), 1 << 20, false), at(10));
    EXPECT_EQ(link.carry(at(1), at(12), 1 << 20, link.queues(at(1), true)), at(12));
    EXPECT_EQ(link.charged(), Clock::duration::zero());
    EXPECT_EQ(link.floor(), Clock::duration::zero());
    EXPECT_EQ(link.queuedTransfers(), 1u);
}

// One asynchronous bulk transfer of the loopback device.
class Submitted {
public:
    Submitted(RigDevice& device, std::uint8_t endpoint, std::vector<std::uint8_t> buffer)
        : device_(device)
        , buffer_(std::move(buffer))
        , transfer_(libusb_alloc_transfer(0)) {
        libusb_fill_bulk_transfer(transfer_, device.handle(), endpoint, buffer_.data(),
                                  static_cast<int>(buffer_.size()), markDone, &done_, 5000);
        submitted_ = libusb_submit_transfer(transfer_);
    }
    ~Submitted() {
        if (submitted_ == LIBUSB_SUCCESS && !done_) {
            libusb_cancel_transfer(transfer_);
            wait();
        }
        libusb_free_transfer(transfer_);
    }
    Submitted(const Submitted&) = delete;
    Submitted& operator=(const Submitted&) = delete;

    int submitted() const { return submitted_; }
    libusb_transfer* wait() {
        while (submitted_ == LIBUSB_SUCCESS && !done_)
            libusb_handle_events_completed(device_.context(), &done_);
        return transfer_;
    }
    const std::vector<std::uint8_t>& buffer() const { return buffer_; }

private:
    RigDevice& device_;
    std::vector<std::uint8_t> buffer_;
    libusb_transfer* transfer_;
    int done_ = 0;
    int submitted_ = LIBUSB_ERROR_OTHER;
};

// Runs `body` against the loopback device on a usb2 link; the phone's statistics after it.
nlohmann::json onLoopbackLink(const std::function<void(RigDevice&)>& body) {
    TemporaryDirectory folder;
    const auto stats = folder / "stats.json";
    {
        RigSession session({"--responder", "loopback", "--link", "usb2", "--stats", stats.string()});
        if (!session.ready()) return {};
        RigDevice device;
        if (!device.opened()) return {};
        body(device);
    }
    return nlohmann::json::parse(readFile(stats)).at("phones").at(0);
}

TEST(LinkModel, ReadsInFlightTogetherOnOneEndpointAreQueued) {
    const auto data = pattern(4 * piece, 5);
    const auto phone = onLoopbackLink([&](RigDevice& device) {
        // Nothing can arrive for the reads before the write below, so the three behind the
        // first are queued whatever the timing.
        std::vector<std::unique_ptr<Submitted>> reads;
        for (int i = 0; i < 4; ++i) {
            reads.push_back(std::make_unique<Submitted>(device, 0x81, std::vector<std::uint8_t>(piece)));
            ASSERT_EQ(reads.back()->submitted(), LIBUSB_SUCCESS);
        }
        ASSERT_EQ(device.bulkOut(data).code, LIBUSB_SUCCESS);
        for (std::size_t i = 0; i < reads.size(); ++i) {
            const libusb_transfer* read = reads[i]->wait();
            EXPECT_EQ(read->status, LIBUSB_TRANSFER_COMPLETED) << i;
            ASSERT_EQ(read->actual_length, static_cast<int>(piece)) << i;
            EXPECT_EQ(0, std::memcmp(reads[i]->buffer().data(), data.data() + i * piece, piece)) << i;
        }
    });
    ASSERT_FALSE(phone.is_null()) << "the rig did not start";
    EXPECT_EQ(phone.at("transfers"), 5);
    EXPECT_EQ(phone.at("queuedTransfers"), 3);
    // The first read and the write each found the link idle.
    const double controls = phone.at("controlTransfers").get<double>();
    const double floor = 2 * static_cast<double>(data.size()) / 40e6;
    EXPECT_NEAR(phone.at("floorSeconds").get<double>(), floor, 1e-6);
    EXPECT_NEAR(phone.at("linkSeconds").get<double>(), floor + (2 + controls) * latency / 1e6, 1e-6);
}

TEST(LinkModel, WritesInFlightTogetherArriveInOrderAndArePaidForOnceEach) {
    const auto data = pattern(8 * piece, 9);
    const auto phone = onLoopbackLink([&](RigDevice& device) {
        std::vector<std::unique_ptr<Submitted>> writes;
        for (std::size_t at = 0; at < data.size(); at += piece) {
            writes.push_back(std::make_unique<Submitted>(
                device, 0x01, std::vector<std::uint8_t>(data.data() + at, data.data() + at + piece)));
            ASSERT_EQ(writes.back()->submitted(), LIBUSB_SUCCESS);
        }
        for (auto& write : writes) {
            const libusb_transfer* done = write->wait();
            EXPECT_EQ(done->status, LIBUSB_TRANSFER_COMPLETED);
            EXPECT_EQ(done->actual_length, static_cast<int>(piece));
        }
        // Whole packets all: a full buffer is what ends the read.
        std::vector<std::uint8_t> back(data.size());
        ASSERT_EQ(device.bulkIn(back).code, LIBUSB_SUCCESS);
        EXPECT_TRUE(back == data);
    });
    ASSERT_FALSE(phone.is_null()) << "the rig did not start";
    // How many writes found the link still busy depends on how fast this process submits;
    // whatever it was, each transfer is charged its bytes, and the turnaround unless queued.
    const double transfers = phone.at("transfers").get<double>() + phone.at("controlTransfers").get<double>();
    const double queued = phone.at("queuedTransfers").get<double>();
    EXPECT_EQ(phone.at("transfers"), 9);
    EXPECT_LE(queued, 7);
    const double floor = 2 * static_cast<double>(data.size()) / 40e6;
    EXPECT_NEAR(phone.at("floorSeconds").get<double>(), floor, 1e-6);
    EXPECT_NEAR(phone.at("linkSeconds").get<double>(), floor + (transfers - queued) * latency / 1e6, 1e-6);
}

} // namespace
} // namespace pylune::testing
