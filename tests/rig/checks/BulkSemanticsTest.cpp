// The cable's bulk semantics, seen through libusb against the loopback device, which sends
// every OUT packet straight back: what one IN transfer returns shows where the cable ended it.
#include "checks/RigDevice.h"
#include "checks/RigSession.h"

#include <cstring>
#include <gtest/gtest.h>

namespace pylune::testing {
namespace {

// A single loopback session is shared by the whole suite and started once, while each test gets
// its own RigDevice.
class BulkSemantics : public ::testing::Test {
protected:
    static void SetUpTestSuite() { session_ = new RigSession({"--responder", "loopback"}); }
    static void TearDownTestSuite() {
        EXPECT_EQ(session_->stop(), 0);
        delete session_;
    }
    void SetUp() override {
        ASSERT_TRUE(session_->ready());
        ASSERT_TRUE(device_.opened());
    }
    // Whatever a failed case left behind must not leak into the next one.
    void TearDown() override {
        // Reads with a 1 MiB buffer and a 50 ms time-out until a read fails, throwing away any
        // echoed data a case left behind.
        std::vector<std::uint8_t> sink(1 << 20);
        while (device_.bulkIn(sink, 50).code == LIBUSB_SUCCESS) {
        }
    }

    static RigSession* session_;
    RigDevice device_;
};

RigSession* BulkSemantics::session_ = nullptr;

// The rows imply 512-byte packets. For example, sending 1000 with reads of 512 and 512: the first
// buffer fills, and the second gets the 488-byte short packet. With 1536 into 1536 the full buffer
// ends it, and a further read times out with 0. With 600 into 100 the first 512-byte packet
// overflows. With 1 into a zero-length buffer the packet is lost, so the next read times out.
TEST_F(BulkSemantics, TransfersEndAtShortPacketsFullBuffersAndOverflow) {
    const struct {
        std::size_t sent;
        std::vector<std::size_t> reads;           // buffer sizes of successive IN transfers
        std::vector<std::pair<int, int>> results; // code, bytes
    } rows[] = {
        {1000, {4096}, {{LIBUSB_SUCCESS, 1000}}},                               // a short packet ends it
        {0, {512}, {{LIBUSB_SUCCESS, 0}}},                                      // a zero-length packet
        {1000, {512, 512}, {{LIBUSB_SUCCESS, 512}, {LIBUSB_SUCCESS, 488}}},     // a full buffer ends it
        {1536, {1536, 8}, {{LIBUSB_SUCCESS, 1536}, {LIBUSB_ERROR_TIMEOUT, 0}}}, // nothing after it
        {600, {100}, {{LIBUSB_ERROR_OVERFLOW, 0}}},                             // 512 bytes do not fit in 100
        {700, {512, 1}, {{LIBUSB_SUCCESS, 512}, {LIBUSB_ERROR_OVERFLOW, 0}}},
        {1, {0, 1}, {{LIBUSB_ERROR_OVERFLOW, 0}, {LIBUSB_ERROR_TIMEOUT, 0}}}, // a packet lost to babble
    };
    for (const auto& row : rows) {
        const auto data = pattern(row.sent);
        const auto out = device_.bulkOut(data);
        ASSERT_EQ(out.code, LIBUSB_SUCCESS) << row.sent;
        ASSERT_EQ(out.moved, static_cast<int>(row.sent));
        std::size_t offset = 0;
        for (std::size_t i = 0; i < row.reads.size(); ++i) {
            std::vector<std::uint8_t> buffer(row.reads[i]);
            const auto in = device_.bulkIn(buffer, 200);
            EXPECT_EQ(std::pair(in.code, in.moved), row.results[i]) << "sent " << row.sent << ", read " << i;
            // Compares what came back with the sent data at a running offset, which advances by
            // the bytes moved (a negative count adds 0).
            if (in.code == LIBUSB_SUCCESS && in.moved > 0) {
                EXPECT_EQ(
                    0, std::memcmp(buffer.data(), data.data() + offset, static_cast<std::size_t>(in.moved)));
            }
            offset += static_cast<std::size_t>(std::max(in.moved, 0));
        }
        // Drains between rows, so leftovers of one row cannot reach the next.
        TearDown();
    }
}

// 1024 is two whole packets, so with a 4096 buffer neither a short packet nor a full buffer ends
// the read.
TEST_F(BulkSemantics, WholePacketsRunIntoTheNextTransferUntilTheTimeOutGivesWhatMoved) {
    // Two whole packets do not end an IN transfer: it runs on and times out with them.
    ASSERT_EQ(device_.bulkOut(pattern(1024)).code, LIBUSB_SUCCESS);
    std::vector<std::uint8_t> buffer(4096);
    const auto in = device_.bulkIn(buffer, 150);
    EXPECT_EQ(in.code, LIBUSB_ERROR_TIMEOUT);
    EXPECT_EQ(in.moved, 1024);
    EXPECT_EQ(0, std::memcmp(buffer.data(), pattern(1024).data(), 1024));
}

TEST_F(BulkSemantics, AnAddedZeroLengthPacketEndsAWholePacketTransfer) {
    const auto data = pattern(1024);
    // Uses the asynchronous libusb API so the ADD_ZERO_PACKET flag can be set: a zero-length
    // packet follows the 1024 bytes, and the loopback echoes it.
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    int done = 0;
    libusb_fill_bulk_transfer(transfer, device_.handle(), 0x01, const_cast<std::uint8_t*>(data.data()), 1024,
                              markDone, &done, 1000);
    transfer->flags = LIBUSB_TRANSFER_ADD_ZERO_PACKET;
    ASSERT_EQ(libusb_submit_transfer(transfer), LIBUSB_SUCCESS);
    while (!done)
        libusb_handle_events_completed(device_.context(), &done);
    EXPECT_EQ(transfer->status, LIBUSB_TRANSFER_COMPLETED);
    EXPECT_EQ(transfer->actual_length, 1024);
    libusb_free_transfer(transfer);

    std::vector<std::uint8_t> buffer(4096);
    // The echoed zero-length packet ends this read after the two whole packets.
    EXPECT_EQ(device_.bulkIn(buffer).code, LIBUSB_SUCCESS);
    std::vector<std::uint8_t> empty(512);
    EXPECT_EQ(device_.bulkIn(empty, 100).moved, 0); // the zero-length packet was the end, not more data
}

TEST_F(BulkSemantics, SeveralMebibytesComeBackByteForByte) {
    // 3 MiB is a multiple of 512, so the final packet is a 100-byte short one. The extra 512 bytes
    // of buffer mean the read is ended by that short packet and not by a full buffer.
    const auto data = pattern(3 * 1024 * 1024 + 100, 7);
    const auto out = device_.bulkOut(data, 10000);
    ASSERT_EQ(out.code, LIBUSB_SUCCESS);
    ASSERT_EQ(out.moved, static_cast<int>(data.size()));
    std::vector<std::uint8_t> buffer(data.size() + 512);
    const auto in = device_.bulkIn(buffer, 10000);
    ASSERT_EQ(in.code, LIBUSB_SUCCESS);
    ASSERT_EQ(in.moved, static_cast<int>(data.size()));
    buffer.resize(data.size());
    EXPECT_TRUE(buffer == data);
}

// Timeout 0 in libusb means no time-out, so the three queued reads wait until data comes or they
// are cancelled.
TEST_F(BulkSemantics, AsynchronousTransfersCompleteInOrderAndCancelGivesCancelled) {
    std::vector<std::uint8_t> first(512), second(512), third(512);
    int done[3] = {0, 0, 0};
    libusb_transfer* transfers[3];
    std::vector<std::uint8_t>* buffers[3] = {&first, &second, &third};
    for (int i = 0; i < 3; ++i) {
        transfers[i] = libusb_alloc_transfer(0);
        libusb_fill_bulk_transfer(transfers[i], device_.handle(), 0x81, buffers[i]->data(), 512, markDone,
                                  &done[i], 0);
        ASSERT_EQ(libusb_submit_transfer(transfers[i]), LIBUSB_SUCCESS);
    }
    EXPECT_EQ(libusb_submit_transfer(transfers[0]), LIBUSB_ERROR_BUSY); // already in flight
    // The 700 echoed bytes fill the first read with 512 and end the second with a 188-byte short
    // packet, leaving the third pending.
    ASSERT_EQ(device_.bulkOut(pattern(700)).code, LIBUSB_SUCCESS);      // 512 + 188: the first two
    while (!done[0] || !done[1])
        libusb_handle_events_completed(device_.context(), &done[1]);
    EXPECT_EQ(transfers[0]->actual_length, 512);
    EXPECT_EQ(transfers[1]->actual_length, 188);
    EXPECT_EQ(libusb_cancel_transfer(transfers[2]), LIBUSB_SUCCESS);
    while (!done[2])
        libusb_handle_events_completed(device_.context(), &done[2]);
    EXPECT_EQ(transfers[2]->status, LIBUSB_TRANSFER_CANCELLED);
    // The transfer has already been cancelled and completed, so a second cancel finds nothing.
    EXPECT_EQ(libusb_cancel_transfer(transfers[2]), LIBUSB_ERROR_NOT_FOUND);
    for (libusb_transfer* transfer : transfers)
        libusb_free_transfer(transfer);
}

TEST_F(BulkSemantics, ControlRequestsStandardFromTheDeclarationOthersFromTheDevice) {
    libusb_device_descriptor descriptor{};
    ASSERT_EQ(libusb_get_device_descriptor(libusb_get_device(device_.handle()), &descriptor), LIBUSB_SUCCESS);
    std::uint8_t raw[64];
    // Asking for 64 bytes returns 18 because the answer is cut to the device descriptor's own
    // length.
    EXPECT_EQ(libusb_get_descriptor(device_.handle(), LIBUSB_DT_DEVICE, 0, raw, sizeof raw), 18);
    // Bytes 8 and 9 of a device descriptor are idVendor in little-endian order.
    EXPECT_EQ(raw[8] | (raw[9] << 8), descriptor.idVendor);
    unsigned char text[256] = {};
    EXPECT_EQ(
        libusb_get_string_descriptor_ascii(device_.handle(), descriptor.iManufacturer, text, sizeof text), 6);
    EXPECT_STREQ(reinterpret_cast<char*>(text), "Pylune");
    // String index 200 is not declared, so the cable stalls, which libusb reports as
    // LIBUSB_ERROR_PIPE.
    EXPECT_EQ(libusb_get_string_descriptor_ascii(device_.handle(), 200, text, sizeof text),
              LIBUSB_ERROR_PIPE);

    std::uint8_t message[] = {'p', 'i', 'n', 'g'};
    const std::uint8_t vendorOut = 0x40; // vendor, to the device
    const std::uint8_t vendorIn = 0xC0;
    // Vendor request 2 carries "ping" to the device, and vendor request 1 reads it back. Request 9
    // is expected to stall.
    EXPECT_EQ(libusb_control_transfer(device_.handle(), vendorOut, 2, 0, 0, message, 4, 1000), 4);
    std::uint8_t answer[16] = {};
    EXPECT_EQ(libusb_control_transfer(device_.handle(), vendorIn, 1, 0, 0, answer, 16, 1000), 4);
    EXPECT_EQ(0, std::memcmp(answer, "ping", 4));
    EXPECT_EQ(libusb_control_transfer(device_.handle(), vendorIn, 9, 0, 0, answer, 16, 1000),
              LIBUSB_ERROR_PIPE);
    std::uint8_t status[2] = {9, 9};
    // GetStatus to endpoint 0x81 is answered by the cable with two bytes.
    EXPECT_EQ(libusb_control_transfer(device_.handle(), 0x82 /* standard, IN, to an endpoint */,
                                      LIBUSB_REQUEST_GET_STATUS, 0, 0x81, status, 2, 1000),
              2);
}

TEST_F(BulkSemantics, ClaimsAreExclusiveAcrossHandles) {
    libusb_device_handle* second = nullptr;
    ASSERT_EQ(libusb_open(libusb_get_device(device_.handle()), &second), LIBUSB_SUCCESS);
    EXPECT_EQ(libusb_claim_interface(second, 0), LIBUSB_ERROR_BUSY);
    // An alternate setting needs the interface claimed on this same handle.
    EXPECT_EQ(libusb_set_interface_alt_setting(second, 0, 0), LIBUSB_ERROR_NOT_FOUND); // not claimed here
    // Changing the configuration is refused while another handle holds a claim.
    EXPECT_EQ(libusb_set_configuration(second, 1), LIBUSB_ERROR_BUSY);                 // claimed elsewhere
    EXPECT_EQ(libusb_claim_interface(second, 5), LIBUSB_ERROR_NOT_FOUND);
    EXPECT_EQ(libusb_release_interface(device_.handle(), 0), LIBUSB_SUCCESS);
    EXPECT_EQ(libusb_claim_interface(second, 0), LIBUSB_SUCCESS);
    EXPECT_EQ(libusb_release_interface(second, 0), LIBUSB_SUCCESS);
    libusb_close(second);
    // The fixture's handle claims the interface again before its configuration is checked.
    EXPECT_EQ(libusb_claim_interface(device_.handle(), 0), LIBUSB_SUCCESS);
    int configuration = -1;
    EXPECT_EQ(libusb_get_configuration(device_.handle(), &configuration), LIBUSB_SUCCESS);
    EXPECT_EQ(configuration, 1);
    EXPECT_EQ(libusb_kernel_driver_active(device_.handle(), 0), 0);
}

} // namespace
} // namespace pylune::testing
