// Faults the cable injects, seen through libusb against the loopback device.
#include "checks/RigDevice.h"
#include "checks/RigSession.h"
#include "support/TemporaryDirectory.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pylune::testing {
namespace {

// Puts the loopback responder first; the tests add a fault or link option after it.
std::vector<std::string> loopbackWith(std::vector<std::string> options) {
    options.insert(options.begin(), {"--responder", "loopback"});
    return options;
}

// The OUT write is transfer 1, so the first IN read is transfer 2 and halts endpoint 0x81.
TEST(CableFaults, StallHaltsTheEndpointUntilTheHostClearsIt) {
    RigSession session(loopbackWith({"--fault", "stall@transfer=2"}));
    ASSERT_TRUE(session.ready());
    RigDevice device;
    ASSERT_TRUE(device.opened());
    const auto data = pattern(100);
    EXPECT_EQ(device.bulkOut(data).code, LIBUSB_SUCCESS);
    std::vector<std::uint8_t> buffer(512);
    EXPECT_EQ(device.bulkIn(buffer).code, LIBUSB_ERROR_PIPE); // the second transfer
    EXPECT_EQ(device.bulkIn(buffer).code, LIBUSB_ERROR_PIPE); // still halted
    // The OUT endpoint has its own halt state, so it still moves.
    EXPECT_EQ(device.bulkOut(data).code, LIBUSB_SUCCESS);     // the other endpoint is not
    EXPECT_EQ(libusb_clear_halt(device.handle(), 0x81), LIBUSB_SUCCESS);
    // After clear-halt the first 100 echoed bytes, held back while halted, come back; the short
    // packet ends the read.
    const auto in = device.bulkIn(buffer);
    EXPECT_EQ(in.code, LIBUSB_SUCCESS);
    EXPECT_EQ(in.moved, 100);
}

TEST(CableFaults, TimeOutsAndPulledCablesReportTheBytesMovedSoFar) {
    // 4096 bytes are 8 packets of 512. A byte trigger fires once the packet that reaches or passes
    // N has moved: byte=1500 stops after the third packet (1536), byte=2048 after the fourth, and
    // byte=1 after the first (512).
    const struct {
        const char* fault;
        int code;
        int moved; // of a 4096-byte OUT transfer
    } rows[] = {
        {"timeout@transfer=1", LIBUSB_ERROR_TIMEOUT, 0},
        {"timeout@byte=1500", LIBUSB_ERROR_TIMEOUT, 1536}, // whole packets: the third crosses 1500
        {"pull@byte=2048", LIBUSB_ERROR_NO_DEVICE, 2048},
        {"pull@transfer=1", LIBUSB_ERROR_NO_DEVICE, 0},
        {"stall@byte=1", LIBUSB_ERROR_PIPE, 512},
    };
    // Each row starts a fresh session, so every fault fires in a new rig.
    for (const auto& row : rows) {
        RigSession session(loopbackWith({"--fault", row.fault}));
        ASSERT_TRUE(session.ready()) << row.fault;
        RigDevice device;
        ASSERT_TRUE(device.opened()) << row.fault;
        const auto out = device.bulkOut(pattern(4096));
        EXPECT_EQ(out.code, row.code) << row.fault;
        EXPECT_EQ(out.moved, row.moved) << row.fault;
    }
}

using Moved = std::pair<int, int>; // code, bytes

// The OUT is transfer 1 and the first IN is transfer 2, which times out with 0. Later reads on
// 0x81 stand still until a vendor request or a clear-halt wakes the device.
TEST(CableFaults, ATimedOutEndpointStandsStillUntilTheHostWakesTheDevice) {
    const struct {
        const char* wake;
        std::function<int(libusb_device_handle*)> call;
    } rows[] = {
        {"a vendor request",
         [](libusb_device_handle* handle) {
             std::uint8_t message[] = {'h', 'i'};
             // Turns the byte count into a libusb code so both rows can be compared with
             // LIBUSB_SUCCESS.
             return libusb_control_transfer(handle, 0x40, 2, 0, 0, message, 2, 1000) == 2 ? LIBUSB_SUCCESS
                                                                                          : LIBUSB_ERROR_IO;
         }},
        {"a clear-halt", [](libusb_device_handle* handle) { return libusb_clear_halt(handle, 0x81); }},
    };
    for (const auto& row : rows) {
        RigSession session(loopbackWith({"--fault", "timeout@transfer=2"}));
        ASSERT_TRUE(session.ready()) << row.wake;
        RigDevice device;
        ASSERT_TRUE(device.opened()) << row.wake;
        const auto data = pattern(100);
        ASSERT_EQ(device.bulkOut(data).code, LIBUSB_SUCCESS);
        std::vector<std::uint8_t> buffer(512);
        for (int i = 0; i < 2; ++i) {
            const auto in = device.bulkIn(buffer);
            // Round 0 is the faulted transfer, and round 1 shows the endpoint standing still.
            EXPECT_EQ(std::pair(in.code, in.moved), (Moved{LIBUSB_ERROR_TIMEOUT, 0})) << row.wake << " " << i;
        }
        EXPECT_EQ(device.bulkOut(pattern(10, 2)).code, LIBUSB_SUCCESS) << "the other endpoint moves";
        ASSERT_EQ(row.call(device.handle()), LIBUSB_SUCCESS) << row.wake;
        const auto in = device.bulkIn(buffer);
        EXPECT_EQ(std::pair(in.code, in.moved), (Moved{LIBUSB_SUCCESS, 100})) << row.wake;
        EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer.begin())) << "what waited is still there";
    }
}

TEST(CableFaults, ASilentDeviceAnswersNothingWhateverTheHostDoes) {
    for (const char* fault : {"silent", "silent@transfer=2"}) {
        RigSession session(loopbackWith({"--fault", fault}));
        ASSERT_TRUE(session.ready()) << fault;
        RigDevice device;
        ASSERT_TRUE(device.opened()) << fault;
        const bool fromTheStart = std::string_view(fault) == "silent";
        // With "silent" the very first transfer times out. With "@transfer=2" the first OUT still
        // goes through.
        EXPECT_EQ(device.bulkOut(pattern(100)).code, fromTheStart ? LIBUSB_ERROR_TIMEOUT : LIBUSB_SUCCESS)
            << fault;
        // Each transfer and class or vendor request waits out its own time-out; what the
        // controller answers by itself it still answers.
        std::vector<std::uint8_t> buffer(512);
        std::uint8_t message[] = {'h', 'i'};
        for (int round = 0; round < 2; ++round) {
            const auto in = device.bulkIn(buffer, 50);
            EXPECT_EQ(std::pair(in.code, in.moved), (Moved{LIBUSB_ERROR_TIMEOUT, 0})) << fault;
            EXPECT_EQ(device.bulkOut(pattern(10), 50).code, LIBUSB_ERROR_TIMEOUT) << fault;
            EXPECT_EQ(libusb_control_transfer(device.handle(), 0x40, 2, 0, 0, message, 2, 50),
                      LIBUSB_ERROR_TIMEOUT)
                << fault;
            // Clear-halt, reset and claim are still expected to succeed while the device answers
            // nothing else.
            EXPECT_EQ(libusb_clear_halt(device.handle(), 0x81), LIBUSB_SUCCESS) << fault;
            EXPECT_EQ(libusb_reset_device(device.handle()), LIBUSB_SUCCESS) << fault;
            EXPECT_EQ(libusb_claim_interface(device.handle(), 0), LIBUSB_SUCCESS) << fault;
        }
    }
}

// The OUT is transfer 1 and the two reads are transfers 2 and 3, submitted together. The first
// takes 512 of the 1024 echoed bytes before the stall strikes the second.
TEST(CableFaults, ATransferFaultStrikesOnceTheTransfersAheadOfItHaveEnded) {
    RigSession session(loopbackWith({"--fault", "stall@transfer=3"}));
    ASSERT_TRUE(session.ready());
    RigDevice device;
    ASSERT_TRUE(device.opened());
    // Two reads in flight together, the second of them the third transfer: the first is
    // served before the device halts for the second.
    std::vector<std::uint8_t> first(512), second(512);
    int done[2] = {0, 0};
    libusb_transfer* reads[2];
    std::vector<std::uint8_t>* buffers[2] = {&first, &second};
    ASSERT_EQ(device.bulkOut(pattern(1024)).code, LIBUSB_SUCCESS);
    for (int i = 0; i < 2; ++i) {
        reads[i] = libusb_alloc_transfer(0);
        libusb_fill_bulk_transfer(
            reads[i], device.handle(), 0x81, buffers[i]->data(), 512,
            [](libusb_transfer* transfer) { *static_cast<int*>(transfer->user_data) = 1; }, &done[i], 2000);
        ASSERT_EQ(libusb_submit_transfer(reads[i]), LIBUSB_SUCCESS);
    }
    while (!done[0] || !done[1])
        libusb_handle_events_completed(device.context(), &done[done[0] ? 1 : 0]);
    EXPECT_EQ(reads[0]->status, LIBUSB_TRANSFER_COMPLETED);
    EXPECT_EQ(reads[0]->actual_length, 512);
    EXPECT_EQ(reads[1]->status, LIBUSB_TRANSFER_STALL);
    for (libusb_transfer* read : reads)
        libusb_free_transfer(read);
}

TEST(CableFaults, APulledCableTakesTheDeviceAwayForGood) {
    RigSession session(loopbackWith({"--fault", "pull@transfer=2"}));
    ASSERT_TRUE(session.ready());
    RigDevice device;
    ASSERT_TRUE(device.opened());
    EXPECT_EQ(device.bulkOut(pattern(10)).code, LIBUSB_SUCCESS);
    std::vector<std::uint8_t> buffer(512);
    EXPECT_EQ(device.bulkIn(buffer).code, LIBUSB_ERROR_NO_DEVICE);
    EXPECT_EQ(device.bulkOut(pattern(10)).code, LIBUSB_ERROR_NO_DEVICE);
    EXPECT_EQ(libusb_release_interface(device.handle(), 0), LIBUSB_ERROR_NO_DEVICE);
    libusb_device* gone = libusb_get_device(device.handle());
    libusb_device_handle* again = nullptr;
    // Once pulled, even a new open of the same device reports no device, and the list holds 0
    // devices.
    EXPECT_EQ(libusb_open(gone, &again), LIBUSB_ERROR_NO_DEVICE);
    libusb_device** list = nullptr;
    EXPECT_EQ(libusb_get_device_list(device.context(), &list), 0);
    libusb_free_device_list(list, 1);
}

// Uses a bare libusb context because the device must be listed without being opened: it counts 1
// but refuses to open.
TEST(CableFaults, ABusyDeviceRefusesToOpen) {
    RigSession session(loopbackWith({"--fault", "busy"}));
    ASSERT_TRUE(session.ready());
    libusb_context* context = nullptr;
    ASSERT_EQ(libusb_init(&context), LIBUSB_SUCCESS);
    libusb_device** list = nullptr;
    ASSERT_EQ(libusb_get_device_list(context, &list), 1);
    libusb_device_handle* handle = nullptr;
    EXPECT_EQ(libusb_open(list[0], &handle), LIBUSB_ERROR_BUSY);
    libusb_free_device_list(list, 1);
    libusb_exit(context);
}

// sh reports a signal death as 128 plus the signal, so SIGKILL gives 137 and SIGTERM gives 143.
// The second mtp-detect run must still find the phone and exit 0.
TEST(CableFaults, ASignalEndsTheProgramAtItsTransferAndTheNextOneFindsThePhone) {
    const struct {
        const char* fault;
        const char* ending; // the first program's exit status, as sh reports it
    } rows[] = {
        {"kill@byte=1", "first 137"},
        {"kill@transfer=5", "first 137"},
        {"term@byte=300", "first 143"},
    };
    for (const auto& row : rows) {
        const auto result = withPhone({"--responder", "virtual", "--fault", row.fault},
                                      {"sh", "-c",
                                       "mtp-detect >/dev/null 2>&1; echo first $?; "
                                       "mtp-detect >/dev/null 2>&1; echo second $?"});
        // Status 0 comes from sh's last command, the echo, not from the programs it ran.
        EXPECT_EQ(result.status, 0) << row.fault << ": " << result.output;
        EXPECT_NE(result.output.find(row.ending), std::string::npos) << row.fault << ": " << result.output;
        EXPECT_NE(result.output.find("second 0"), std::string::npos) << row.fault << ": " << result.output;
    }
}

// Each spec breaks one rule of Fault::parse: stall and kill lack a trigger, busy must not have
// one, and transfer counts from 1. melt is not a kind, x is not a number, phone 0 is refused, and
// packet is not a trigger. The run must exit with 125 and name the fault.
TEST(CableFaults, BadSpecsAreRefusedBeforeAnythingRuns) {
    for (const char* spec : {"stall", "kill", "busy@transfer=1", "pull@transfer=0", "melt@byte=3",
                             "pull@byte=x", "timeout@transfer=2,phone=0", "stall@packet=1"}) {
        const auto result = withPhone({"--responder", "loopback", "--fault", spec}, {"true"});
        EXPECT_EQ(result.status, 125) << spec;
        EXPECT_NE(result.output.find("fault"), std::string::npos) << spec << ": " << result.output;
    }
}

TEST(LinkModel, TheCableCountsTheLinkTimeOfEveryTransfer) {
    TemporaryDirectory folder;
    const auto stats = folder / "stats.json";
    {
        // The block ends the session before the stats file is read.
        RigSession session(loopbackWith({"--link", "usb2", "--stats", stats.string()}));
        ASSERT_TRUE(session.ready());
        RigDevice device;
        ASSERT_TRUE(device.opened());
        ASSERT_EQ(device.bulkOut(pattern(1'000'000)).code, LIBUSB_SUCCESS);
        // 1,000,000 is 1953·512 + 64, so the read ends on a 64-byte short packet, and the spare
        // 512 bytes keep it from ending on a full buffer.
        std::vector<std::uint8_t> buffer(1'000'512);
        ASSERT_EQ(device.bulkIn(buffer).moved, 1'000'000);
    }
    const auto report = nlohmann::json::parse(readFile(stats));
    const auto& phone = report.at("phones").at(0);
    EXPECT_EQ(phone.at("transfers"), 2);
    EXPECT_EQ(phone.at("bytesToDevice"), 1'000'000);
    EXPECT_EQ(phone.at("bytesToHost"), 1'000'000);
    EXPECT_EQ(phone.at("setConfiguration"), 0);
    EXPECT_EQ(phone.at("claims"), 1);
    // Two bulk transfers of 1 MB at 40 MB/s with 0.5 ms each, plus the control transfers the
    // open did not need: none.
    const double controls = phone.at("controlTransfers").get<double>();
    // Each bulk transfer pays the 0.5 ms latency and 1e6/40e6 = 0.025 s of carrying. With no
    // control transfers that totals 0.001 + 0.05 = 0.051 s, and each control transfer adds 0.5 ms.
    const double expected = 2 * 0.0005 + 2e6 / 40e6 + controls * 0.0005;
    EXPECT_NEAR(phone.at("linkSeconds").get<double>(), expected, 1e-6);
    EXPECT_EQ(report.at("link").at("bytesPerSecond"), 40e6);
}

} // namespace
} // namespace pylune::testing
