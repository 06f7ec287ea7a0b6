/*
 * Exercises PhoneTransport against a small virtual phone: where reads end at packet boundaries,
 * overflow when a packet does not fit, zero-length reads and packets, and a data transfer that
 * needs a zero-length packet to end. It also covers the timeout, disconnect and closed failures
 * and how transfers are counted.
 */
#include "PhoneTransport.h"

#include "codec/ContainerHeader.h"
#include "codec/MTPWriter.h"
#include "codec/ObjectDataset.h"
#include "support/ErrorOutcome.h"

#include <gtest/gtest.h>

namespace pylune::phone {
namespace {

using testing::mtpOutcome;
using testing::Outcome;

const Outcome timeout{"Timeout", "LIBUSB_ERROR_TIMEOUT"};
// Babble on an open pipe is a connection to reopen, as USBTransport reports it.
const Outcome overflow{"Protocol", "LIBUSB_ERROR_OVERFLOW"};
const Outcome unplugged{"Disconnected", "LIBUSB_ERROR_NO_DEVICE"};
const Outcome closed{"Disconnected", "USB connection closed."};

// The length field is the 12 header bytes plus four per parameter, so one parameter gives 16.
Bytes container(std::uint16_t type, std::uint16_t code, std::uint32_t id,
                const std::vector<std::uint32_t>& parameters) {
    MTPWriter writer;
    for (const auto byte :
         ContainerHeader{static_cast<std::uint32_t>(12 + 4 * parameters.size()), type, code, id}.encoded())
        writer.integer(byte);
    for (const auto parameter : parameters)
        writer.integer(parameter);
    return writer.data();
}

// Uses the same header with type 2, with the payload's bytes in place of parameters.
Bytes dataContainer(std::uint16_t code, std::uint32_t id, ByteView payload) {
    MTPWriter writer;
    for (const auto byte :
         ContainerHeader{static_cast<std::uint32_t>(12 + payload.size()), 2, code, id}.encoded())
        writer.integer(byte);
    for (const auto byte : payload)
        writer.integer(byte);
    return writer.data();
}

// A phone with 64-byte packets, an open session and a 200-byte file (handle 1).
struct SmallPhone {
    // The write and read here are two transfers, which TransferFaults relies on. phone is declared
    // before transport, so it is destroyed after the transport that refers to it.
    SmallPhone() {
        PhoneSettings settings;
        settings.inputPacketSize = settings.outputPacketSize = 64;
        phone.emplace(settings);
        storage = phone->tree().addStorage("Internal", 1 << 20, 1 << 20);
        file = phone->tree().addFile(storage, PhoneTree::root, "f", std::uint64_t{200});
        transport.emplace(*phone);
        transport->write(container(1, 0x1002, 0, {7}));
        transport->read(64);
    }
    std::optional<VirtualPhone> phone;
    std::optional<PhoneTransport> transport;
    std::uint32_t storage = 0;
    std::uint32_t file = 0;
};

TEST(PhoneTransport, AReadEndsWhenItsBufferIsFullOrAtAShortPacket) {
    SmallPhone p;
    auto& transport = *p.transport;
    transport.write(container(1, 0x1009, 1, {p.file})); // 212 bytes: packets of 64, 64, 64, 20
    // Two full packets fill 128 exactly, so this read stops there. The next read gets 64 + 20 = 84
    // bytes and stops at the short packet.
    EXPECT_EQ(transport.read(128).size(), 128u);
    EXPECT_EQ(transport.read(1024).size(), 84u);
    EXPECT_EQ(transport.read(64).size(), 12u); // the response
    EXPECT_EQ(mtpOutcome([&] { transport.read(64); }), timeout) << "nothing more to send";
}

TEST(PhoneTransport, APacketThatDoesNotFitOverflows) {
    SmallPhone p;
    auto& transport = *p.transport;
    transport.write(container(1, 0x1009, 1, {p.file}));
    EXPECT_EQ(mtpOutcome([&] { transport.read(100); }), overflow); // 64 fit, the next 64 do not
    EXPECT_EQ(transport.read(1024).size(), 84u) << "the packet that overflowed is lost";
}

TEST(PhoneTransport, ZeroLengthReads) {
    SmallPhone p;
    auto& transport = *p.transport;
    // 52 bytes of data: a container of 64, so a full packet, a zero-length one, the response.
    const auto small = p.phone->tree().addFile(p.storage, PhoneTree::root, "g", std::uint64_t{52});
    transport.write(container(1, 0x1009, 1, {small}));
    // The 64-byte packet exceeds a zero-length buffer and is dropped along with the error.
    EXPECT_EQ(mtpOutcome([&] { transport.read(0); }), overflow);
    EXPECT_TRUE(transport.read(0).empty()) << "the zero-length packet fits a zero-length read";
    EXPECT_EQ(transport.read(64).size(), 12u);
    EXPECT_EQ(mtpOutcome([&] { transport.read(0); }), timeout);
}

TEST(PhoneTransport, WholePacketsOfDataWaitForTheirZeroLengthPacket) {
    SmallPhone p;
    auto& transport = *p.transport;
    transport.write(container(1, 0x100C, 1, {p.storage, PhoneTree::root}));
    // The ObjectInfo of a 52-byte file: a container of 136 bytes, so two packets and a short one.
    const auto info = ObjectDataset::encode(p.storage, PhoneTree::root, "n", false, 52, Date{});
    // 124 bytes of dataset plus the 12-byte header make 64 + 64 + 8.
    ASSERT_EQ(info.size() + 12, 136u);
    transport.write(dataContainer(0x100C, 1, info));
    const auto reply = transport.read(64);
    // The length of 24 is the 12-byte header plus three parameters.
    EXPECT_EQ(ContainerHeader::read(reply), (ContainerHeader{24, 3, 0x2001, 1}));

    transport.write(container(1, 0x100D, 2, {}));
    transport.write(dataContainer(0x100D, 2, Bytes(52, 0x61))); // exactly one packet
    EXPECT_EQ(mtpOutcome([&] { transport.read(64); }), timeout)
        << "the phone still waits for the transfer to end";
    transport.write({});
    // The zero-length write ended the 64-byte data transfer, so the phone now answers.
    EXPECT_EQ(transport.read(64), container(3, 0x2001, 2, {}));
    // The new object got the next handle after the 200-byte file's.
    EXPECT_EQ(p.phone->tree().object(p.file + 1)->content.bytes(), Bytes(52, 0x61));
    EXPECT_EQ(p.phone->hostErrors(), std::vector<std::string>{});
}

TEST(PhoneTransport, TransferFaults) {
    SmallPhone p;
    auto& transport = *p.transport;
    ASSERT_EQ(transport.transfers(), 2u);
    p.phone->settings().faults = FaultPlan::parse("timeout-at=3,disconnect-at=5");
    // This is transfer 3, since SmallPhone made transfers 1 and 2.
    EXPECT_EQ(mtpOutcome([&] { transport.write(container(1, 0x1004, 1, {})); }), timeout);
    transport.write(container(1, 0x1004, 1, {})); // only the third transfer timed out
    // Transfer 5 hits disconnect-at. Transfer 6 below fails as unplugged as well.
    EXPECT_EQ(mtpOutcome([&] { transport.read(64); }), unplugged);
    EXPECT_EQ(mtpOutcome([&] { transport.read(64); }), unplugged) << "a pulled cable stays pulled";
    transport.close();
    transport.close();
    EXPECT_EQ(mtpOutcome([&] { transport.read(64); }), closed);
    EXPECT_EQ(mtpOutcome([&] { transport.write({}); }), closed);
    EXPECT_EQ(transport.transfers(), 6u) << "a closed transport counts nothing";
}

} // namespace
} // namespace pylune::phone
