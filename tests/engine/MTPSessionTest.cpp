#include "session/MTPSession.h"

#include "ContentPattern.h"
#include "PhoneConnection.h"
#include "codec/ContainerHeader.h"
#include "codec/DeviceDataset.h"
#include "codec/MTPReader.h"
#include "codec/ObjectDataset.h"
#include "codec/StorageDataset.h"
#include "session/ResponseFailure.h"
#include "session/StopSignal.h"
#include "support/ErrorOutcome.h"

#include <functional>
#include <gtest/gtest.h>
#include <utility>

namespace pylune {
namespace {

using phone::PhoneSettings;
using phone::PhoneTree;
using testing::mtpOutcome;
using testing::Outcome;
using testing::PhoneConnection;
using Transfer = testing::RecordingTransport::Transfer;

constexpr std::uint32_t root = 0xFFFFFFFF;

// How `run` ended: "" for success, "code: detail" for an MTPError, "response 0x…" for a
// failure response, the description of anything else.
std::string ending(const std::function<void()>& run) {
    try {
        run();
        return "";
    } catch (const MTPError& error) {
        return error.code() + ": " + error.detail();
    } catch (const ResponseFailure& failure) {
        return std::string("response ") + (failure.what() + std::string_view("MTP response ").size());
    } catch (const std::exception& error) {
        return error.what();
    }
}

std::vector<std::uint32_t> handles(MTPSession& session, std::uint32_t storage, std::uint32_t parent) {
    const auto data = session.get(Operation::GetObjectHandles, {storage, 0, parent});
    MTPReader reader(data);
    auto list = reader.array<std::uint32_t>();
    reader.finished();
    return list;
}

// The transaction ids of the command containers written, in order.
std::vector<std::uint32_t> commandIDs(const std::vector<Transfer>& log) {
    std::vector<std::uint32_t> ids;
    for (const auto& transfer : log)
        if (transfer.write && transfer.bytes.size() >= 12 && ContainerHeader::read(transfer.bytes).type == 1)
            ids.push_back(ContainerHeader::read(transfer.bytes).transactionID);
    return ids;
}

TEST(MTPSession, ConnectsAndBrowsesAPhone) {
    PhoneConnection c;
    auto& session = *c.session;
    EXPECT_TRUE(session.valid());
    EXPECT_FALSE(session.opened());

    const DeviceDataset device(session.get(Operation::GetDeviceInfo));
    EXPECT_EQ(device.info.identity(), "Pylune|Virtual Phone|VP-0001");
    EXPECT_TRUE(device.operations.contains(0x1007));

    session.open();
    EXPECT_TRUE(session.opened());
    EXPECT_TRUE(c.phone.sessionOpen());

    const auto ids = session.get(Operation::GetStorageIDs);
    MTPReader idReader(ids);
    EXPECT_EQ(idReader.array<std::uint32_t>(), std::vector<std::uint32_t>{c.storage});
    const auto storage = decodeStorage(session.get(Operation::GetStorageInfo, {c.storage}), c.storage);
    EXPECT_EQ(storage.Info.StorageDescription, "Internal shared storage");
    EXPECT_EQ(storage.Info.FreeSpaceInBytes, 32'000'000'000u);

    EXPECT_EQ(handles(session, c.storage, root), std::vector<std::uint32_t>{c.dcim});
    EXPECT_EQ(handles(session, c.storage, c.dcim),
              (std::vector<std::uint32_t>{c.hello, c.hundred, c.thousand}));
    const ObjectDataset info(session.get(Operation::GetObjectInfo, {c.hello}));
    EXPECT_EQ(info.name, "hello.txt");
    EXPECT_EQ(info.parent, c.dcim);
    EXPECT_EQ(c.download(c.hello, info.size), c.contents(c.hello));

    // Transaction id 0 until the session is open, OpenSession included; then 1, 2, 3, …
    EXPECT_EQ(commandIDs(c.transfers->log), (std::vector<std::uint32_t>{0, 0, 1, 2, 3, 4, 5, 6}));
    const auto open = std::find_if(c.transfers->log.begin(), c.transfers->log.end(), [](const Transfer& t) {
        return t.write && t.bytes.size() == 16 && t.bytes[6] == 0x02 && t.bytes[7] == 0x10;
    });
    ASSERT_NE(open, c.transfers->log.end());
    const auto& openCommand = open->bytes;
    EXPECT_EQ(ContainerHeader::read(openCommand), (ContainerHeader{16, 1, 0x1002, 0}));
    EXPECT_NE(MTPReader(ByteView(openCommand).subspan(12)).integer<std::uint32_t>(), 0u) << "a session id";
    EXPECT_EQ(c.phone.hostErrors(), std::vector<std::string>{});
}

TEST(MTPSession, MovesDataOverEveryPacketSize) {
    for (const std::size_t packet : {std::size_t{64}, std::size_t{512}, std::size_t{1024}})
        for (const bool separateHeader : {false, true}) {
            SCOPED_TRACE(std::to_string(packet) + (separateHeader ? " separate header" : ""));
            PhoneSettings settings;
            settings.inputPacketSize = settings.outputPacketSize = packet;
            settings.separateHeader = separateHeader;
            PhoneConnection c(settings);
            auto& session = *c.session;
            session.open();
            for (const std::uint64_t size :
                 {std::uint64_t{0}, std::uint64_t{1}, packet - 13, packet - 12, packet - 11, packet,
                  2 * packet, std::uint64_t{16384}, 16384 + packet - 12, std::uint64_t{16384 + 1},
                  std::uint64_t{100'000}}) {
                SCOPED_TRACE(size);
                const auto file = c.phone.tree().addFile(c.storage, c.dcim, "f" + std::to_string(size), size);
                EXPECT_EQ(c.download(file, size), c.contents(file));
                EXPECT_EQ(c.download(file, std::nullopt), c.contents(file));

                const auto data = phone::ContentPattern::bytes(99, 0, static_cast<std::size_t>(size));
                const auto reply =
                    session.send(Operation::SendObjectInfo, {c.storage, c.dcim},
                                 ObjectDataset::encode(c.storage, c.dcim, "up", false, size, Date{}));
                ASSERT_EQ(reply.size(), 3u);
                session.send(Operation::SendObject, {}, data);
                EXPECT_EQ(c.contents(reply[2]), data);
            }
            EXPECT_EQ(session.separateHeader(), separateHeader);
            EXPECT_TRUE(session.valid());
            EXPECT_EQ(c.phone.hostErrors(), std::vector<std::string>{});
        }
}

// The writes after the command container of a SendObject of `size` bytes.
std::vector<std::size_t> dataWrites(std::uint64_t size, bool separateHeader) {
    PhoneSettings settings;
    settings.separateHeader = separateHeader;
    PhoneConnection c(settings);
    auto& session = *c.session;
    session.open();
    if (separateHeader) c.download(c.hello, std::nullopt); // the phone shows its habit first
    session.send(Operation::SendObjectInfo, {c.storage, c.dcim},
                 ObjectDataset::encode(c.storage, c.dcim, "new", false, size, Date{}));
    const auto start = c.transfers->log.size();
    session.send(Operation::SendObject, {}, Bytes(static_cast<std::size_t>(size), 0x5A));
    std::vector<std::size_t> writes;
    for (auto i = start + 1; i < c.transfers->log.size(); ++i)
        if (c.transfers->log[i].write) writes.push_back(c.transfers->log[i].moved);
    EXPECT_EQ(c.phone.hostErrors(), std::vector<std::string>{});
    return writes;
}

TEST(MTPSession, SendsTheDataPhaseInPacketsAndPieces) {
    using Writes = std::vector<std::size_t>;
    EXPECT_EQ(dataWrites(500, false), (Writes{512, 0}));
    EXPECT_EQ(dataWrites(488, false), (Writes{500}));
    EXPECT_EQ(dataWrites(0, false), (Writes{12}));
    EXPECT_EQ(dataWrites(16384 + 500, false), (Writes{512, 16384, 0}));
    EXPECT_EQ(dataWrites(40000, false), (Writes{512, 16384, 16384, 6732}));
    EXPECT_EQ(dataWrites(0, true), (Writes{12}));
    EXPECT_EQ(dataWrites(1024, true), (Writes{12, 1024, 0}));
    EXPECT_EQ(dataWrites(20000, true), (Writes{12, 16384, 3616}));
}

// The reads of a GetObject of `handle`: what was asked for and what came.
std::vector<std::pair<std::size_t, std::size_t>> objectReads(PhoneConnection& c, std::uint32_t handle,
                                                             std::vector<std::size_t>* pieces = nullptr) {
    const auto start = c.transfers->log.size();
    c.session->receive(Operation::GetObject, {handle}, c.phone.tree().object(handle)->size,
                       [&](ByteView piece) {
                           if (pieces) pieces->push_back(piece.size());
                       });
    std::vector<std::pair<std::size_t, std::size_t>> reads;
    for (auto i = start; i < c.transfers->log.size(); ++i)
        if (!c.transfers->log[i].write)
            reads.emplace_back(c.transfers->log[i].requested, c.transfers->log[i].moved);
    return reads;
}

TEST(MTPSession, ReadsTheDataPhaseInWholePackets) {
    using Reads = std::vector<std::pair<std::size_t, std::size_t>>;
    {
        PhoneConnection c;
        c.session->open();
        std::vector<std::size_t> pieces;
        // Header and payload share the first packet; the response follows.
        EXPECT_EQ(objectReads(c, c.hundred, &pieces), (Reads{{512, 112}, {512, 12}}));
        EXPECT_EQ(pieces, std::vector<std::size_t>{100});
        // A stated size: the whole container is read in pieces of 16 KiB, header included.
        EXPECT_EQ(objectReads(c, c.thousand), (Reads{{1024, 1012}, {512, 12}}));
        const auto big = c.phone.tree().addFile(c.storage, c.dcim, "big", std::uint64_t{40'000});
        pieces.clear();
        EXPECT_EQ(objectReads(c, big, &pieces),
                  (Reads{{16384, 16384}, {16384, 16384}, {7680, 7244}, {512, 12}}));
        EXPECT_EQ(pieces, (std::vector<std::size_t>{16372, 16384, 7244}));
        // A container of whole packets: its zero-length packet, then the response.
        const auto whole = c.phone.tree().addFile(c.storage, c.dcim, "whole", std::uint64_t{1024 - 12});
        EXPECT_EQ(objectReads(c, whole), (Reads{{1024, 1024}, {512, 0}, {512, 12}}));
        // No stated size: a first read of one packet, then the response.
        const auto start = c.transfers->log.size();
        c.session->get(Operation::GetObjectInfo, {c.hello});
        std::vector<std::size_t> requested;
        for (auto i = start; i < c.transfers->log.size(); ++i)
            if (!c.transfers->log[i].write) requested.push_back(c.transfers->log[i].requested);
        EXPECT_EQ(requested, (std::vector<std::size_t>{512, 512}));
        EXPECT_FALSE(c.session->separateHeader());
    }
    {
        PhoneSettings settings;
        settings.separateHeader = true;
        PhoneConnection c(settings);
        c.session->open();
        c.session->get(Operation::GetDeviceInfo); // where the session learns the phone's habit
        const auto file = c.phone.tree().addFile(c.storage, c.dcim, "k", std::uint64_t{1024});
        // The header alone, two whole packets, the zero-length packet that ends them, the response.
        EXPECT_EQ(objectReads(c, file), (Reads{{512, 12}, {1024, 1024}, {512, 0}, {512, 12}}));
        EXPECT_TRUE(c.session->separateHeader());
    }
}

// A data phase of no stated length is read from a first read of one packet, with the response
// read queued behind it: shorter than a packet, of exactly one, two or three, and longer, from
// a phone that ends whole packets with a zero-length packet and from one that leaves it out
// (whose response then follows the data at once), and from one that sends its headers alone.
// No read ever takes the response with the data, nor data as the response.
TEST(MTPSession, ReadsAPhaseOfUnstatedLengthWithoutReachingPastIt) {
    using Reads = std::vector<std::pair<std::size_t, std::size_t>>;
    const struct {
        std::uint64_t payload;
        bool zeroPacket;
        bool separateHeader;
        Reads reads;
    } rows[] = {
        {100, true, false, {{512, 112}, {512, 12}}},
        {500, true, false, {{512, 512}, {512, 0}, {512, 12}}},
        {500, false, false, {{512, 512}, {512, 12}}},
        {1012, true, false, {{512, 512}, {512, 512}, {512, 0}, {512, 12}}},
        {1012, false, false, {{512, 512}, {512, 512}, {512, 12}}},
        {1524, false, false, {{512, 512}, {512, 512}, {512, 512}, {512, 12}}},
        {2000, true, false, {{512, 512}, {512, 512}, {1024, 988}, {512, 12}}},
        {40'000,
         false,
         false,
         {{512, 512}, {512, 512}, {16384, 16384}, {16384, 16384}, {6656, 6220}, {512, 12}}},
        {100, true, true, {{512, 12}, {512, 100}, {512, 12}}},
        {512, true, true, {{512, 12}, {512, 512}, {512, 0}, {512, 12}}},
        {512, false, true, {{512, 12}, {512, 512}, {512, 12}}},
        {1524, false, true, {{512, 12}, {512, 512}, {1024, 1012}, {512, 12}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.payload) + (row.zeroPacket ? "" : ", no zero-length packet") +
                     (row.separateHeader ? ", header alone" : ""));
        PhoneSettings settings;
        settings.separateHeader = row.separateHeader;
        PhoneConnection c(settings);
        c.session->open();
        const auto file = c.phone.tree().addFile(c.storage, c.dcim, "f", row.payload);
        if (!row.zeroPacket) c.phone.settings().faults = phone::FaultPlan::parse("no-zero-packet:0x1009");
        const auto start = c.transfers->log.size();
        EXPECT_EQ(c.download(file, std::nullopt), c.contents(file));
        Reads reads;
        for (auto i = start; i < c.transfers->log.size(); ++i)
            if (!c.transfers->log[i].write)
                reads.emplace_back(c.transfers->log[i].requested, c.transfers->log[i].moved);
        EXPECT_EQ(reads, row.reads);
        EXPECT_TRUE(c.session->valid());
        EXPECT_EQ(ending([&] { c.session->get(Operation::GetStorageIDs); }), "") << "still in step";
        EXPECT_EQ(c.phone.hostErrors(), std::vector<std::string>{});
    }
    // A folder's handle list of exactly one packet and of two, without the zero-length packet.
    for (const int count : {124, 252}) {
        SCOPED_TRACE(count);
        PhoneConnection c;
        c.session->open();
        const auto folder = c.phone.tree().addFolder(c.storage, root, "many");
        std::vector<std::uint32_t> made;
        for (int i = 0; i < count; ++i)
            made.push_back(
                c.phone.tree().addFile(c.storage, folder, "f" + std::to_string(i), std::uint64_t{1}));
        c.phone.settings().faults = phone::FaultPlan::parse("no-zero-packet:0x1007");
        EXPECT_EQ(handles(*c.session, c.storage, folder), made);
        EXPECT_TRUE(c.session->valid());
        EXPECT_EQ(c.phone.hostErrors(), std::vector<std::string>{});
    }
}

// What a transaction queues before it waits: "read N" and "write N" in the order queued, and
// "await" for each wait.
std::vector<std::string> queueing(PhoneConnection& c, const std::function<void()>& transaction) {
    const auto start = c.transfers->queueing.size();
    transaction();
    return {c.transfers->queueing.begin() + static_cast<std::ptrdiff_t>(start), c.transfers->queueing.end()};
}

TEST(MTPSession, QueuesWhatFollowsTheCommandBeforeWaitingForAnything) {
    using Steps = std::vector<std::string>;
    PhoneConnection c;
    c.session->open();
    // No data phase: the command and its response read.
    EXPECT_EQ(queueing(c,
                       [&] {
                           c.session->command(Operation::DeleteObject, {c.hello, 0});
                       }),
              (Steps{"write 20", "read 512", "await", "await"}));
    // Metadata of unknown size: a first read of one packet, and the response read with it.
    EXPECT_EQ(queueing(c, [&] { c.session->get(Operation::GetObjectInfo, {c.thousand}); }),
              (Steps{"write 16", "read 512", "read 512", "await", "await", "await"}));
    // Longer metadata fills that read, and the rest is queued once the header has told it.
    c.phone.settings().faults = phone::FaultPlan::parse("data-size:0x1008=2000*1");
    EXPECT_EQ(queueing(c, [&] { c.session->get(Operation::GetObjectInfo, {c.thousand}); }),
              (Steps{"write 16", "read 512", "read 512", "await", "await", "read 1024", "read 512", "await",
                     "await", "await"}));
    // An object of a stated size: the whole phase and the response.
    EXPECT_EQ(queueing(c, [&] { c.download(c.thousand, 1000); }),
              (Steps{"write 16", "read 1024", "read 512", "await", "await", "await"}));
    const auto big = c.phone.tree().addFile(c.storage, c.dcim, "big", std::uint64_t{100'000});
    // At most four reads of its data in flight; the response read once the last is queued.
    EXPECT_EQ(queueing(c, [&] { c.download(big, 100'000); }),
              (Steps{"write 16", "read 16384", "read 16384", "read 16384", "read 16384", "await", "await",
                     "read 16384", "await", "read 16384", "await", "read 2048", "read 512", "await", "await",
                     "await", "await", "await"}));
    // An outgoing phase: the command, the data and the response read.
    const auto info = ObjectDataset::encode(c.storage, c.dcim, "new", false, 4096, Date{});
    Parameters answer;
    EXPECT_EQ(queueing(c,
                       [&] {
                           answer = c.session->send(Operation::SendObjectInfo, {c.storage, c.dcim}, info);
                       }),
              (Steps{"write 20", "write " + std::to_string(12 + info.size()), "read 512", "await", "await",
                     "await"}));
    EXPECT_EQ(queueing(c, [&] { c.session->send(Operation::SendObject, {}, Bytes(4096, 7)); }),
              (Steps{"write 12", "write 512", "write 3596", "read 512", "await", "await", "await", "await"}));
    // Its zero-length packet too, where the data ends on a packet boundary.
    c.session->send(Operation::SendObjectInfo, {c.storage, c.dcim},
                    ObjectDataset::encode(c.storage, c.dcim, "whole", false, 500, Date{}));
    EXPECT_EQ(queueing(c, [&] { c.session->send(Operation::SendObject, {}, Bytes(500, 7)); }),
              (Steps{"write 12", "write 512", "write 0", "read 512", "await", "await", "await", "await"}));
    EXPECT_EQ(c.contents(answer.at(2)), Bytes(4096, 7));
    EXPECT_EQ(c.phone.hostErrors(), std::vector<std::string>{});
}

struct FailureRow {
    std::string faults;
    std::function<void(PhoneConnection&)> run;
    std::string ending;
    bool valid; // the session afterwards
};

void getInfo(PhoneConnection& c) {
    ObjectDataset(c.session->get(Operation::GetObjectInfo, {c.hello}));
}
void deleteHello(PhoneConnection& c) {
    c.session->command(Operation::DeleteObject, {c.hello, 0});
}
void downloadHundred(PhoneConnection& c) {
    EXPECT_EQ(c.download(c.hundred, 100), c.contents(c.hundred));
}
void downloadThousand(PhoneConnection& c) {
    EXPECT_EQ(c.download(c.thousand, 1000), c.contents(c.thousand));
}
void downloadForty(PhoneConnection& c) {
    const auto forty = c.phone.tree().addFile(c.storage, c.dcim, "forty", std::uint64_t{40'000});
    EXPECT_EQ(c.download(forty, 40'000), c.contents(forty));
}

// Opens the session with the transfers that the fault rows below count on from: eight in all.
void openWithEightTransfers(PhoneConnection& c) {
    c.session->open();
    c.session->get(Operation::GetStorageIDs);
    c.session->get(Operation::GetStorageInfo, {c.storage});
    ASSERT_EQ(c.transport().transfers(), 8u) << "the transfer numbers in the rows count on from here";
}

TEST(MTPSession, FailuresAndWhatTheyLeaveOfTheSession) {
    const std::string emptyPackets = "Protocol: The device returned repeated empty USB packets.";
    const std::string badResponse = "Protocol: Unexpected MTP response or transaction ID.";
    const std::string badData = "Protocol: Unexpected MTP data container.";
    const std::string endedEarly = "Protocol: The device ended the transfer early or sent excess data.";
    const std::string shortStream = "Protocol: The device returned a short object stream.";
    const std::string firstEarly = "Protocol: The device ended the first data packet early.";
    const FailureRow rows[] = {
        // Failure responses: only "session not open" and "invalid transaction id" end the session.
        {"response:0x1008=0x2009", getInfo, "response 0x2009", true},
        {"response:0x1008=0x2019", getInfo, "response 0x2019", true},
        {"response:0x100B=0x200C", deleteHello, "response 0x200C", true},
        {"response:0x1009=0x2005", downloadHundred, "response 0x2005", true},
        {"response:0x1008=0x2003", getInfo, "response 0x2003", false},
        {"response:0x100B=0x2004", deleteHello, "response 0x2004", false},
        {"response:0x1008=0x2001", getInfo,
         "Protocol: The device reported success without sending the requested data.", false},
        // Containers out of place.
        {"empty-packets:0x1008=2", getInfo, "", true},
        {"empty-packets:0x1008=3", getInfo, emptyPackets, false},
        {"empty-packets:0x100B=3", deleteHello, emptyPackets, false},
        {"wrong-id:0x1008", getInfo, badData, false},
        {"wrong-id:0x1008=response", getInfo, badResponse, false},
        {"wrong-id:0x100B", deleteHello, badResponse, false},
        {"wrong-type:0x1008=1", getInfo, badData, false},
        {"wrong-type:0x1008=4", getInfo, badData, false},
        {"wrong-type:0x100B=2", deleteHello, badResponse, false},
        {"wrong-type:0x100B=9", deleteHello, "Protocol: Invalid MTP container header.", false},
        {"wrong-code:0x1008=0x1009", getInfo, badData, false},
        {"response-params:0x100B=1/2/3/4/5", deleteHello, "", true},
        {"response-params:0x100B=1/2/3/4/5/6", deleteHello, badResponse, false},
        {"response-length:0x100B=16",
         [](PhoneConnection& c) {
             EXPECT_EQ(c.session->command(Operation::DeleteObject, {c.hello, 0}), Parameters{0});
         },
         "", true},
        {"response-length:0x100B=16/20", deleteHello, badResponse, false},
        {"response-length:0x100B=20/16", deleteHello, badResponse, false},
        {"response-length:0x100B=14", deleteHello, badResponse, false},
        // The parameters of a failure response are not read: one cut short mid-parameter (as
        // umtp-responder answers Session Already Open) is still its code.
        {"response:0x100B=0x2009,response-length:0x100B=13", deleteHello, "response 0x2009", true},
        {"response:0x100B=0x2009,response-length:0x100B=13/16", deleteHello, badResponse, false},
        // Lengths.
        {"unbounded:0x1008", getInfo, "Protocol: An unbounded metadata container was rejected.", false},
        {"unbounded:0x1009", downloadThousand, "", true},
        {"data-size:0x1009=999", downloadThousand, "Protocol: The object size changed before download.",
         false},
        {"data-size:0x1008=0x2000001", getInfo, "Protocol: The metadata exceeds the 32 MB limit.", false},
        {"data-size:0x1008=0x2000000",
         [](PhoneConnection& c) {
             EXPECT_EQ(c.session->get(Operation::GetObjectInfo, {c.hello}).size(), 0x2000000u);
         },
         "", true},
        {"trailing:0x1008=1", getInfo, "Protocol: Unexpected trailing MTP data.", true},
        {"excess-data:0x1009=1", downloadHundred, "Protocol: The data container contains excess bytes.",
         false},
        // A stated size of 1000 bytes is read with one first read of the whole container.
        {"excess-data:0x1009=12", downloadThousand, "Protocol: The data container contains excess bytes.",
         false},
        {"split:0x1009=300", downloadThousand, firstEarly, false},
        {"split:0x1009=812", downloadThousand, firstEarly, false},
        {"short-data:0x1009=100", downloadThousand, firstEarly, false},
        // The read queued for the response gets the end of the data.
        {"short-data:0x1009=500", downloadThousand, shortStream, false},
        // A container split into two transfers at a packet boundary is still read whole.
        {"split:0x1009=512", downloadThousand, "", true},
        // Later reads of a larger object: 16384, 16384, then the rest.
        {"split:0x1009=16684", downloadForty, shortStream, false},
        {"short-data:0x1009=7244", downloadForty, endedEarly, false},
        {"excess-data:0x1009=12", downloadForty, endedEarly, false},
        // The transport.
        {"timeout-at=10", getInfo, "Timeout: LIBUSB_ERROR_TIMEOUT", false},
        {"disconnect-at=9", getInfo, "Disconnected: LIBUSB_ERROR_NO_DEVICE", false},
        // Callbacks: a failure of this side ends the phase as the device expects, and the
        // session goes on.
        {"",
         [](PhoneConnection& c) {
             c.session->receive(Operation::GetObject, {c.thousand}, 1000,
                                [](ByteView) { throw MTPError("ErrorGeneral", "The disk is full."); });
         },
         "ErrorGeneral: The disk is full.", true},
        {"",
         [](PhoneConnection& c) {
             c.session->send(Operation::SendObjectInfo, {c.storage, c.dcim},
                             ObjectDataset::encode(c.storage, c.dcim, "n", false, 2000, Date{}));
             c.session->send(Operation::SendObject, {}, 2000, [](std::span<std::uint8_t> into) {
                 return into.size() > 1000 ? into.size() - 1 : into.size();
             });
         },
         "Protocol: The local file ended before its declared size.", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.faults);
        PhoneConnection c;
        openWithEightTransfers(c);
        c.phone.settings().faults = phone::FaultPlan::parse(row.faults);
        EXPECT_EQ(ending([&] { row.run(c); }), row.ending);
        EXPECT_EQ(c.session->valid(), row.valid);
        if (row.valid) {
            EXPECT_EQ(ending([&] { c.session->get(Operation::GetStorageIDs); }), "") << "still in step";
        } else {
            EXPECT_EQ(mtpOutcome([&] { c.session->transport().read(512); }),
                      (Outcome{"Disconnected", "USB connection closed."}));
            const auto transfers = c.transport().transfers();
            EXPECT_EQ(mtpOutcome([&] { c.session->command(Operation::CloseSession); }),
                      (Outcome{"Disconnected", "Reconnect to open a new device session."}));
            EXPECT_EQ(c.transport().transfers(), transfers) << "an invalid session touches nothing";
        }
        EXPECT_EQ(c.phone.hostErrors(), std::vector<std::string>{});
    }
}

// A stop request that comes when a data phase has been asked `pieces` times whether to go on.
class StopAfter final : public StopSignal {
public:
    explicit StopAfter(int pieces)
        : left_(pieces) {}
    bool requested(bool transferring) override {
        if (transferring && !stopping_) stopping_ = --left_ < 0;
        return stopping_;
    }

private:
    int left_;
    bool stopping_ = false;
};

struct Stopping final : public StopSignal {
    bool on = false;
    bool requested(bool) override { return on; }
};

// The phone's pipe without the still-image class's requests.
class WithoutClassRequests final : public BulkTransport {
public:
    explicit WithoutClassRequests(phone::VirtualPhone& phone)
        : pipe(phone) {}
    std::size_t inputPacketSize() const override { return pipe.inputPacketSize(); }
    std::size_t outputPacketSize() const override { return pipe.outputPacketSize(); }
    Bytes read(std::size_t maxLength) override { return pipe.read(maxLength); }
    void write(ByteView data) override { pipe.write(data); }
    void close() noexcept override { pipe.close(); }

    phone::PhoneTransport pipe;
};

// The next program, on the same phone without its faults, is answered at once and in step.
void expectInStepForTheNextProgram(PhoneConnection& c) {
    c.phone.settings().faults = {};
    c.connect();
    EXPECT_EQ(ending([&] { c.session->get(Operation::GetDeviceInfo); }), "");
    EXPECT_EQ(ending([&] { c.session->open(); }), "");
    EXPECT_EQ(ending([&] { c.session->get(Operation::GetStorageIDs); }), "");
    EXPECT_EQ(c.phone.hostErrors(), std::vector<std::string>{});
}

TEST(MTPSession, ABrokenTransactionIsReadToItsEndUnlessItIsInAnObjectsContents) {
    constexpr std::uint64_t large = 3 * MTPSession::finishLimit;
    const struct {
        const char* what;
        std::string faults;
        std::function<void(PhoneConnection&)> run;
        std::string ending;
        bool cancelled;
    } rows[] = {
        {"metadata, its data phase times out", "timeout-at=10", getInfo, "Timeout: LIBUSB_ERROR_TIMEOUT",
         false},
        {"metadata, its response times out", "timeout-at=11", getInfo, "Timeout: LIBUSB_ERROR_TIMEOUT",
         false},
        {"a command, its response times out", "timeout-at=10", deleteHello, "Timeout: LIBUSB_ERROR_TIMEOUT",
         false},
        {"metadata of another transaction", "wrong-id:0x1008", getInfo,
         "Protocol: Unexpected MTP data container.", false},
        {"metadata, more than a stop would leave", "timeout-at=40,data-size:0x1008=0x200000",
         [](PhoneConnection& c) { c.session->get(Operation::GetObjectInfo, {c.hello}); },
         "Timeout: LIBUSB_ERROR_TIMEOUT", false},
        {"a little of an object", "timeout-at=10", downloadThousand, "Timeout: LIBUSB_ERROR_TIMEOUT", false},
        {"much of an object", "timeout-at=12",
         [=](PhoneConnection& c) {
             const auto big = c.phone.tree().addFile(c.storage, c.dcim, "big", large);
             c.download(big, large);
         },
         "Timeout: LIBUSB_ERROR_TIMEOUT", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        PhoneConnection c;
        openWithEightTransfers(c);
        c.phone.settings().faults = phone::FaultPlan::parse(row.faults);
        const auto transfers = c.transfers;
        EXPECT_EQ(ending([&] { row.run(c); }), row.ending);
        EXPECT_FALSE(c.session->valid());
        EXPECT_TRUE(c.session->recovered()) << "brought to the end of the transaction";
        EXPECT_EQ(transfers->cancels.size(), row.cancelled ? 1u : 0u);
        EXPECT_EQ(transfers->deviceResets, 0);
        // The next program finds the phone in step, its session still open.
        expectInStepForTheNextProgram(c);
    }
}

TEST(MTPSession, AStopNeverBreaksOffMetadata) {
    PhoneConnection c;
    c.session->open();
    // More metadata than a stop leaves of an object's contents.
    c.phone.settings().faults = phone::FaultPlan::parse("data-size:0x1008=0x300000");
    // Not before the transaction begins; from then on, always.
    class StopOnceUnderWay final : public StopSignal {
    public:
        bool requested(bool) override { return std::exchange(begun_, true); }

    private:
        bool begun_ = false;
    } stop;
    c.session->setStopSignal(&stop);
    Bytes info;
    EXPECT_EQ(ending([&] { info = c.session->get(Operation::GetObjectInfo, {c.hello}); }), "");
    EXPECT_EQ(info.size(), 0x300000u);
    EXPECT_TRUE(c.transfers->cancels.empty());
    EXPECT_TRUE(c.session->valid());
    EXPECT_EQ(ending([&] { c.session->get(Operation::GetStorageIDs); }), "Cancelled: Stopped by user.");
    EXPECT_EQ(c.phone.hostErrors(), std::vector<std::string>{});
}

TEST(MTPSession, APhaseThisSideCannotFinishEndsAsTheDeviceExpects) {
    constexpr std::uint64_t large = 3 * MTPSession::finishLimit;
    const MTPError diskFull("ErrorGeneral", "The disk is full.");
    const struct {
        const char* what;
        int stopAfter; // pieces of the phase before the stop request; -1: none
        bool upload;
        std::uint64_t size;
        int failAt; // the sink's or source's piece that fails; -1: none
        std::string ending;
        std::uint64_t moved; // bytes the sink got, or the phone kept of the upload
    } rows[] = {
        {"sink fails at once", -1, false, large, 0, "ErrorGeneral: The disk is full.", 0},
        {"sink fails later", -1, false, large, 3, "ErrorGeneral: The disk is full.", 16372 + 2 * 16384},
        {"stop", 2, false, large, -1, "Cancelled: Stopped by user.", 16372 + 2 * 16384},
        {"stop near the end", 0, false, MTPSession::finishLimit, -1, "", MTPSession::finishLimit},
        {"source fails", -1, true, large, 3, "ErrorGeneral: The disk is full.", 500 + 2 * 16384},
        {"source ends early", -1, true, large, 2, "Protocol: The local file ended before its declared size.",
         500 + 16384},
        // Not before the device is into the data: one piece goes first.
        {"stop while sending", 0, true, large, -1, "Cancelled: Stopped by user.", 500 + 16384},
        {"stop while sending near the end", 0, true, MTPSession::finishLimit, -1, "",
         MTPSession::finishLimit},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        PhoneConnection c;
        c.session->open();
        StopAfter stop(row.stopAfter);
        if (row.stopAfter >= 0) c.session->setStopSignal(&stop);
        int piece = 0;
        std::uint64_t moved = 0;
        std::uint32_t handle = 0;
        const auto result = ending([&] {
            if (!row.upload) {
                handle = c.phone.tree().addFile(c.storage, c.dcim, "big", row.size);
                c.session->receive(Operation::GetObject, {handle}, row.size, [&](ByteView data) {
                    if (piece++ == row.failAt) throw diskFull;
                    moved += data.size();
                });
                return;
            }
            const auto answer =
                c.session->send(Operation::SendObjectInfo, {c.storage, c.dcim},
                                ObjectDataset::encode(c.storage, c.dcim, "up", false, row.size, Date{}));
            handle = answer.at(2);
            c.session->send(Operation::SendObject, {}, row.size, [&](std::span<std::uint8_t> into) {
                if (piece++ == row.failAt) {
                    if (row.failAt == 2) return into.size() - 1;
                    throw diskFull;
                }
                const auto bytes = phone::ContentPattern::bytes(7, moved, into.size());
                std::copy(bytes.begin(), bytes.end(), into.begin());
                moved += into.size();
                return into.size();
            });
        });
        EXPECT_EQ(result, row.ending);
        if (row.upload) {
            const auto& content = c.phone.tree().object(handle)->content;
            EXPECT_EQ(content.size(), row.moved) << "what the phone keeps of the upload";
            EXPECT_EQ(content.bytes(),
                      phone::ContentPattern::bytes(7, 0, static_cast<std::size_t>(row.moved)));
        } else {
            EXPECT_EQ(moved, row.moved);
            // A long rest is not read at all: what came is what the sink got and what was in
            // flight when it failed or the stop came.
            std::uint64_t read = 0;
            for (const auto& transfer : c.transfers->log)
                if (!transfer.write) read += transfer.moved;
            if (row.size > MTPSession::finishLimit)
                EXPECT_LT(read, row.moved + (BulkTransport::queueDepth + 1) * MTPSession::pieceSize);
            EXPECT_EQ(c.transfers->cancels.size(), row.size > MTPSession::finishLimit ? 1u : 0u);
        }
        // In step: the next transaction is answered, unless the program is stopping.
        c.session->setStopSignal(nullptr);
        EXPECT_TRUE(c.session->valid());
        EXPECT_EQ(ending([&] { c.session->get(Operation::GetStorageIDs); }), "");
        EXPECT_EQ(c.phone.hostErrors(), std::vector<std::string>{});
    }
}

// What a session said of data phases from it, in order: "open" or "over".
std::string phasesOf(const testing::RecordingTransport& transport) {
    std::string out;
    for (const bool open : transport.phases)
        out += std::string(out.empty() ? "" : " ") + (open ? "open" : "over");
    return out;
}

// An upload broken by a transfer that fails, at each place in it: the phone is brought back
// in step from where it really stands, which is what reached it, not what was queued, and
// keeps a prefix of the data.
TEST(MTPSession, ABrokenUploadEndsWhereThePhoneStands) {
    constexpr std::uint64_t large = 3 * MTPSession::finishLimit;
    // After OpenSession (transfers 1 and 2) and SendObjectInfo (3 to 5): SendObject's command
    // is transfer 6, the packet of its header and first 500 bytes 7, its pieces from 8.
    const struct {
        const char* what;
        int failing;
        std::uint64_t size;
        // What this side sent after the failure, before anything else: nothing, an empty data
        // container, or a zero-length packet.
        std::optional<std::size_t> ending;
        bool cancelled;     // the virtual phone holds a phase to its stated length
        std::uint64_t kept; // what the phone keeps of the object
        const char* phases; // what the session said of SendObject
    } rows[] = {
        {"its command", 6, large, std::nullopt, false, 0, "open over"},
        {"its first packet", 7, large, 12, false, 0, "open over"},
        {"a piece", 9, large, 0, true, 500 + 16384, "open over"},
        {"the last piece of a few", 9, 40 * 1024, 0, true, 500 + 16384, "open over"},
        {"its response", 11, 40 * 1024, std::nullopt, false, 40 * 1024, "open over over"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        PhoneConnection c;
        c.session->open();
        const auto handle =
            c.session
                ->send(Operation::SendObjectInfo, {c.storage, c.dcim},
                       ObjectDataset::encode(c.storage, c.dcim, "up", false, row.size, Date{}))
                .at(2);
        // Its one write begins and ends its data phase; the transaction's end says so again.
        EXPECT_EQ(phasesOf(*c.transfers), "open over over");
        c.transfers->phases.clear();
        c.phone.settings().faults = phone::FaultPlan::parse("timeout-at=" + std::to_string(row.failing));
        std::uint64_t pulled = 0;
        EXPECT_EQ(ending([&] {
                      c.session->send(Operation::SendObject, {}, row.size, [&](std::span<std::uint8_t> into) {
                          const auto bytes = phone::ContentPattern::bytes(7, pulled, into.size());
                          std::copy(bytes.begin(), bytes.end(), into.begin());
                          pulled += into.size();
                          return into.size();
                      });
                  }),
                  "Timeout: LIBUSB_ERROR_TIMEOUT");
        EXPECT_FALSE(c.session->valid());
        EXPECT_TRUE(c.session->recovered());
        EXPECT_EQ(phasesOf(*c.transfers), row.phases);

        // The first write after the failed transfer, which the log leaves out, if any came
        // before the next transaction.
        const auto& log = c.transfers->log;
        const auto after = static_cast<std::size_t>(row.failing) - 1;
        std::optional<std::size_t> written;
        std::size_t at = after;
        for (; at < log.size() && !written; ++at)
            if (log[at].write) written = log[at].moved;
        EXPECT_EQ(written, row.ending);
        if (row.ending == 12u) {
            const auto header = ContainerHeader::read(log[at - 1].bytes);
            EXPECT_EQ(std::tuple(header.length, header.type, header.code), std::tuple(12u, 2, 0x100D));
        }
        EXPECT_EQ(c.transfers->cancels.size(), row.cancelled ? 1u : 0u);
        EXPECT_EQ(c.transfers->deviceResets, 0);
        const auto& content = c.phone.tree().object(handle)->content;
        EXPECT_EQ(content.size(), row.kept);
        EXPECT_EQ(content.bytes(), phone::ContentPattern::bytes(7, 0, static_cast<std::size_t>(row.kept)));

        expectInStepForTheNextProgram(c);
    }
}

// A download whose command fails never reached the phone: nothing is asked of it, nothing is
// read, and it answers the next program at once.
TEST(MTPSession, ATransactionWhoseCommandFailedLeavesThePhoneAlone) {
    for (const auto& run : {std::function<void(PhoneConnection&)>([](PhoneConnection& c) {
                                const auto big = c.phone.tree().addFile(c.storage, c.dcim, "big",
                                                                        3 * MTPSession::finishLimit);
                                c.download(big, 3 * MTPSession::finishLimit);
                            }),
                            std::function<void(PhoneConnection&)>(getInfo)}) {
        PhoneConnection c;
        openWithEightTransfers(c);
        c.phone.settings().faults = phone::FaultPlan::parse("timeout-at=9");
        EXPECT_EQ(ending([&] { run(c); }), "Timeout: LIBUSB_ERROR_TIMEOUT");
        EXPECT_TRUE(c.session->recovered());
        EXPECT_EQ(c.transport().transfers(), 9u) << "nothing read after the command";
        EXPECT_TRUE(c.transfers->cancels.empty());
        EXPECT_EQ(c.transfers->deviceResets, 0);
        expectInStepForTheNextProgram(c);
    }
}

TEST(MTPSession, AStopNearTheEndOfAPhaseRefusesTheNextTransaction) {
    PhoneConnection c;
    c.session->open();
    Stopping stop;
    c.session->setStopSignal(&stop);
    Bytes data;
    c.session->receive(Operation::GetObject, {c.thousand}, 1000, [&](ByteView piece) {
        stop.on = true;
        data.insert(data.end(), piece.begin(), piece.end());
    });
    EXPECT_EQ(data, c.contents(c.thousand));
    const auto transfers = c.transport().transfers();
    EXPECT_EQ(ending([&] { c.session->get(Operation::GetStorageIDs); }), "Cancelled: Stopped by user.");
    EXPECT_EQ(c.transport().transfers(), transfers) << "nothing begins";
    EXPECT_TRUE(c.session->valid());
}

TEST(MTPSession, APhaseThatCannotBeCancelledEndsTheSession) {
    phone::VirtualPhone phone;
    const auto storage = phone.tree().addStorage("Internal", 64'000'000'000, 32'000'000'000);
    auto pipe = std::make_unique<WithoutClassRequests>(phone);
    const auto& inner = pipe->pipe;
    MTPSession session(std::move(pipe));
    session.open();
    session.send(Operation::SendObjectInfo, {storage, 0},
                 ObjectDataset::encode(storage, 0, "up", false, 100'000, Date{}));
    int piece = 0;
    EXPECT_EQ(ending([&] {
                  session.send(Operation::SendObject, {}, 100'000, [&](std::span<std::uint8_t> into) {
                      if (piece++ == 1) throw MTPError("ErrorGeneral", "The disk is full.");
                      return into.size();
                  });
              }),
              "ErrorGeneral: The disk is full.");
    EXPECT_FALSE(session.valid());
    EXPECT_TRUE(inner.closed());
}

TEST(MTPSession, OpenClosesASessionLeftOpenAndStartsAgain) {
    PhoneConnection c;
    c.session->open();
    c.connect(); // the earlier program went away without CloseSession
    auto& session = *c.session;
    session.get(Operation::GetDeviceInfo);
    session.open();
    EXPECT_TRUE(session.opened());
    EXPECT_EQ(c.phone.transactions(Operation::OpenSession), 3u);
    EXPECT_EQ(c.phone.transactions(Operation::CloseSession), 1u);
    session.get(Operation::GetStorageIDs);
    EXPECT_EQ(commandIDs(c.transfers->log), (std::vector<std::uint32_t>{0, 0, 0, 0, 1}));
    // The second OpenSession has a session id of its own.
    EXPECT_EQ(c.phone.hostErrors(), std::vector<std::string>{});

    session.open();
    EXPECT_EQ(c.phone.transactions(Operation::OpenSession), 3u) << "an open session is not opened again";
}

TEST(MTPSession, OpenFailsWhenTheDeviceRefusesTwice) {
    PhoneConnection c;
    c.session->open();
    c.connect();
    c.phone.settings().faults = phone::FaultPlan::parse("response:0x1002=0x201E");
    EXPECT_EQ(ending([&] { c.session->open(); }), "response 0x201E");
    EXPECT_FALSE(c.session->opened());
    EXPECT_TRUE(c.session->valid());
    EXPECT_EQ(c.phone.transactions(Operation::OpenSession), 3u);
}

TEST(MTPSession, AFailedOpenIsPassedOn) {
    PhoneConnection c;
    c.phone.settings().faults = phone::FaultPlan::parse("response:0x1002=0x2019");
    EXPECT_EQ(ending([&] { c.session->open(); }), "response 0x2019");
    EXPECT_FALSE(c.session->opened());
    EXPECT_EQ(c.phone.transactions(Operation::CloseSession), 0u);
}

TEST(MTPSession, ATransactionInsideACallbackLeavesTheRunningOneAlone) {
    PhoneConnection c;
    c.session->open();
    std::vector<std::string> nested;
    Bytes data;
    c.session->receive(Operation::GetObject, {c.thousand}, 1000, [&](ByteView piece) {
        nested.push_back(ending([&] { c.session->command(Operation::DeleteObject, {c.hello, 0}); }));
        data.insert(data.end(), piece.begin(), piece.end());
    });
    EXPECT_EQ(data, c.contents(c.thousand));
    ASSERT_FALSE(nested.empty());
    EXPECT_EQ(nested, std::vector<std::string>(nested.size(),
                                               "Protocol: Overlapping transaction or invalid parameters."));
    EXPECT_EQ(c.phone.transactions(Operation::DeleteObject), 0u);
    EXPECT_TRUE(c.session->valid());
    c.session->command(Operation::DeleteObject, {c.hello, 0});
    EXPECT_EQ(c.phone.tree().object(c.hello), nullptr);
}

TEST(MTPSession, MoreThanFiveParametersAreRefusedBeforeAnyTransfer) {
    PhoneConnection c;
    c.session->open();
    const auto transfers = c.transport().transfers();
    EXPECT_EQ(mtpOutcome([&] {
                  c.session->command(Operation::DeleteObject, {1, 2, 3, 4, 5, 6});
              }),
              (Outcome{"Protocol", "Overlapping transaction or invalid parameters."}));
    EXPECT_EQ(c.transport().transfers(), transfers);
    EXPECT_TRUE(c.session->valid());
    c.session->get(Operation::GetStorageIDs); // and the numbering did not move
    EXPECT_EQ(c.phone.hostErrors(), std::vector<std::string>{});
}

TEST(MTPSession, MarkClosedLeavesTheTransportToTheCaller) {
    PhoneConnection c;
    c.session->open();
    c.session->command(Operation::CloseSession);
    c.session->markClosed();
    EXPECT_FALSE(c.session->opened());
    EXPECT_FALSE(c.session->valid());
    EXPECT_FALSE(c.transport().closed());
    EXPECT_EQ(mtpOutcome([&] { c.session->get(Operation::GetDeviceInfo); }),
              (Outcome{"Disconnected", "Reconnect to open a new device session."}));
}

} // namespace
} // namespace pylune
