/*
 * Exercises VirtualPhone at two levels: packet by packet through receivePacket, nextPacket and
 * classRequest, and through an MTPSession whose PhoneTransport carries the packets, so replies are
 * decoded by the engine's own readers. Raw tests build containers by hand (command, setup,
 * cancelling) and drain the phone with packetSizes. Session tests use the Phone fixture, which
 * builds a small tree and opens a session before any check. Table tests build a fresh phone per
 * row where settings or faults differ, while ListsPropertiesAsAnAndroidPhone runs every row on one
 * phone. Many tests also check hostErrors(), so hand-built traffic must pass the phone's checks on
 * the host.
 */
#include "VirtualPhone.h"

#include "ContentPattern.h"
#include "PhoneTransport.h"
#include "codec/ContainerHeader.h"
#include "codec/DeviceDataset.h"
#include "codec/MTPReader.h"
#include "codec/MTPWriter.h"
#include "codec/ObjectDataset.h"
#include "codec/ObjectPropList.h"
#include "session/MTPSession.h"
#include "session/ResponseFailure.h"
#include "support/ErrorOutcome.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace pylune::phone {
namespace {

using testing::mtpOutcome;
using testing::Outcome;

// Builds a command container (type 1) by hand. The header's length is 12 plus 4 per parameter, so
// OpenSession with one parameter is 16 bytes. The header's encoded bytes are copied one by one,
// then each parameter follows as a 32-bit integer.
Bytes command(std::uint16_t code, std::uint32_t id, const std::vector<std::uint32_t>& parameters = {}) {
    MTPWriter writer;
    for (const auto byte :
         ContainerHeader{static_cast<std::uint32_t>(12 + 4 * parameters.size()), 1, code, id}.encoded())
        writer.integer(byte);
    for (const auto parameter : parameters)
        writer.integer(parameter);
    return writer.data();
}

// The sizes of the packets the phone sends until it has nothing more.
std::vector<std::size_t> packetSizes(VirtualPhone& phone) {
    // Drains the phone. nextPacket returns nothing only when the phone has nothing to send; a
    // zero-length packet comes back as an empty Bytes and is recorded as size 0, which is how the
    // tables see a transfer's closing zero-length packet.
    std::vector<std::size_t> sizes;
    while (const auto packet = phone.nextPacket())
        sizes.push_back(packet->size());
    return sizes;
}

// Each row sets both packet sizes, whether the data header goes in a transfer of its own, the
// object's size and a fault plan. It then expects the exact IN packet sizes of one GetObject: the
// data transfer's packets followed by the 12-byte response.
TEST(VirtualPhone, SendsDataAsUSBPackets) {
    using Sizes = std::vector<std::size_t>;
    const struct {
        std::size_t packet;
        bool separateHeader;
        std::uint64_t size;
        Sizes packets;
        // Worked rows: 512 and 100 bytes gives one 112-byte packet (12 of header plus 100), short,
        // so it ends the transfer. 64 and 116 gives 128 bytes, two whole packets, so a zero-length
        // packet follows. With a separate header, 1030 bytes on 1024-byte packets becomes 12, then
        // 1024 and 6.
        const char* faults = "";
    } rows[] = {
        {512, false, 100, {112, 12}},
        {512, false, 500, {512, 0, 12}}, // a whole packet ends with a zero-length one
        {512, false, 1000, {512, 500, 12}},
        {512, false, 0, {12, 12}},
        {64, false, 116, {64, 64, 0, 12}},
        {512, true, 100, {12, 100, 12}},
        {512, true, 1024, {12, 512, 512, 0, 12}},
        {512, true, 0, {12, 12}}, // no payload transfer at all
        {1024, true, 1030, {12, 1024, 6, 12}},
        // A phone that leaves the zero-length packet out: the response follows the data at once.
        {512, false, 500, {512, 12}, "no-zero-packet:0x1009"},
        {512, false, 1012, {512, 512, 12}, "no-zero-packet:0x1009"},
        {512, true, 1024, {12, 512, 512, 12}, "no-zero-packet:0x1009"},
        {512, false, 100, {112, 12}, "no-zero-packet:0x1009"},
        {512, false, 100, {0, 0, 0, 112, 12}, "empty-packets:0x1009=3"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.packet) + (row.separateHeader ? " separate " : " ") +
                     std::to_string(row.size) + " " + row.faults);
        // A fresh phone per row, so a fault plan or packet size never leaks into the next row.
        PhoneSettings settings;
        settings.inputPacketSize = settings.outputPacketSize = row.packet;
        settings.separateHeader = row.separateHeader;
        settings.faults = FaultPlan::parse(row.faults);
        VirtualPhone phone(settings);
        // One storage with 1 MiB of capacity and free space, and the object at the root sized by
        // the row; only packet sizes are compared, never contents.
        const auto storage = phone.tree().addStorage("s", 1 << 20, 1 << 20);
        const auto file = phone.tree().addFile(storage, PhoneTree::root, "f", row.size);
        EXPECT_EQ(phone.nextPacket(), std::nullopt) << "nothing to say before it is asked";
        // OpenSession (0x1002) with session id 1 in transaction 0. Its answer is a lone 12-byte
        // response, drained here so only GetObject's packets are compared below.
        phone.receivePacket(command(0x1002, 0, {1}));
        EXPECT_EQ(packetSizes(phone), Sizes{12});
        // GetObject in transaction 1, the next id due once the session is open.
        phone.receivePacket(command(0x1009, 1, {file}));
        EXPECT_EQ(packetSizes(phone), row.packets);
        // Well-formed commands in order must leave no host error in any row.
        EXPECT_EQ(phone.hostErrors(), std::vector<std::string>{});
    }
}

// Runs a sequence of session mistakes on one phone, each answered by exactly one response
// container. Only the out-of-order transaction id is recorded as a host error, while refused
// commands still count as transactions.
TEST(VirtualPhone, ChecksTheHost) {
    VirtualPhone phone;
    phone.tree().addStorage("s", 1 << 20, 1 << 20);
    // Sends one packet, takes one reply and requires nothing more to follow, so every answer here
    // is a lone response; a missing reply shows as code 0.
    const auto responseCode = [&](const Bytes& packet) {
        phone.receivePacket(packet);
        const auto reply = phone.nextPacket();
        EXPECT_EQ(phone.nextPacket(), std::nullopt);
        return reply ? ContainerHeader::read(*reply).code : std::uint16_t{0};
    };
    // In MTP's numbering, 0x2003 is Session Not Open. The codes below are 0x201D Invalid
    // Parameter, 0x2001 OK, 0x201E Session Already Open, 0x2005 Operation Not Supported and 0x2004
    // Invalid Transaction ID.
    EXPECT_EQ(responseCode(command(0x1004, 0)), 0x2003) << "no session yet";
    EXPECT_EQ(responseCode(command(0x1002, 0, {0})), 0x201D) << "session id 0";
    // CloseSession with no session open is refused like any other command that needs one.
    EXPECT_EQ(responseCode(command(0x1003, 0)), 0x2003);
    // Session id 5 opens the session, and transaction 1 becomes due, which the next command uses
    // without complaint.
    EXPECT_EQ(responseCode(command(0x1002, 0, {5})), 0x2001);
    EXPECT_EQ(responseCode(command(0x1002, 0, {6})), 0x201E);
    EXPECT_EQ(responseCode(command(0x1016, 1, {1})), 0x2005) << "not an operation it serves";
    // DeleteObject with id 3 skips 2: the phone answers 0x2004 and records the gap as a host
    // error.
    EXPECT_EQ(responseCode(command(0x100B, 3, {1, 0})), 0x2004);
    EXPECT_EQ(phone.hostErrors(), std::vector<std::string>{"Transaction id 3 where 2 was due."});
    // All seven commands count, refused or not; three of them were OpenSession.
    EXPECT_EQ(phone.transactions(), 7u);
    EXPECT_EQ(phone.transactions(Operation::OpenSession), 3u);

    // The 7-byte packet ends its transfer on its own, and the phone reports that transfer as too
    // short for a header.
    phone.receivePacket(Bytes(7, 0)); // shorter than a header
    phone.receivePacket({});          // a zero-length packet between containers ends nothing
    EXPECT_EQ(phone.hostErrors().back(),
              "The host sent a transfer of 7 bytes, shorter than a container header.");
    // Two errors in all: the zero-length packet that followed added none.
    EXPECT_EQ(phone.hostErrors().size(), 2u);

    // A reset closes the session but keeps the tree and counters, so a new OpenSession succeeds.
    phone.reset();
    EXPECT_FALSE(phone.sessionOpen());
    EXPECT_EQ(responseCode(command(0x1002, 0, {8})), 0x2001) << "a reset closes the session";
}

// A class request's setup packet, to the interface.
Bytes setup(std::uint8_t type, std::uint8_t request, std::uint16_t length) {
    // An 8-byte USB setup packet: bmRequestType, bRequest, a zero wValue and wIndex, then wLength
    // low byte first. 0x21 is a host-to-device class request to an interface and 0xA1 its
    // device-to-host form.
    return {
        type, request, 0, 0, 0, 0, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8)};
}

// The Cancel request's 6 bytes of data: the 16-bit code 0x4001 followed by the 32-bit id of the
// transaction to cancel. The phone stalls the request when the code differs.
Bytes cancelling(std::uint32_t id) {
    MTPWriter data;
    data.integer<std::uint16_t>(0x4001);
    data.integer(id);
    return data.data();
}

// Get Device Status (0x67), offering room bytes for the answer; the phone cuts its answer to that
// room.
std::optional<Bytes> status(VirtualPhone& phone, std::uint16_t room = 64) {
    return phone.classRequest(setup(0xA1, 0x67, room), {});
}

// Status answers that list no endpoint: a 16-bit length of 4, then the code low byte first, 0x2001
// OK for ready and 0x2019 Device Busy for busy.
const Bytes ready{4, 0, 0x01, 0x20};
const Bytes busy{4, 0, 0x19, 0x20};

// Walks one phone through Cancel, Device Reset and Get Device Status, checking what each leaves
// queued and whether the phone calls itself busy.
TEST(VirtualPhone, AnswersTheStillImageClassRequests) {
    VirtualPhone phone;
    const auto storage = phone.tree().addStorage("s", 1 << 20, 1 << 20);
    // 2000 bytes is more than one 512-byte packet, so the download is still under way after its
    // first packet is read.
    const auto file = phone.tree().addFile(storage, PhoneTree::root, "f", std::uint64_t{2000});
    phone.receivePacket(command(0x1002, 0, {1}));
    EXPECT_EQ(packetSizes(phone), std::vector<std::size_t>{12});
    EXPECT_EQ(status(phone), ready);

    // Cancelling a download under way: the transfer it cut ends with a zero-length packet, and
    // neither its rest nor the response follow.
    phone.receivePacket(command(0x1009, 1, {file}));
    // 12 bytes of header and 500 of content; the rest of the transfer is still owed, so the phone
    // is busy.
    ASSERT_EQ(phone.nextPacket()->size(), 512u);
    EXPECT_EQ(status(phone), busy);
    // Cancel carries data in and nothing out, so a handled request answers an empty Bytes.
    EXPECT_EQ(phone.classRequest(setup(0x21, 0x64, 6), cancelling(1)), Bytes{});
    // Only a zero-length packet remains: it closes the cut transfer, whose last packet was a whole
    // one.
    EXPECT_EQ(packetSizes(phone), std::vector<std::size_t>{0});
    EXPECT_EQ(status(phone), ready);

    // Cancelling an upload: what arrived stays in its object.
    const auto announced = [&](std::uint32_t id) {
        // SendObjectInfo at the storage's root (parent 0), then its data container (type 2) in one
        // packet, holding a dataset that announces 2000 bytes.
        phone.receivePacket(command(0x100C, id, {storage, 0}));
        const auto info = ObjectDataset::encode(storage, 0, "up", false, 2000, Date{});
        MTPWriter container;
        for (const auto byte :
             ContainerHeader{static_cast<std::uint32_t>(12 + info.size()), 2, 0x100C, id}.encoded())
            container.integer(byte);
        Bytes packet = container.data();
        packet.insert(packet.end(), info.begin(), info.end());
        phone.receivePacket(packet);
        const auto response = phone.nextPacket();
        // Offset 20 skips the 12-byte header and the first two response parameters, storage and
        // parent, to read the new object's handle.
        return MTPReader(ByteView(*response).subspan(20)).integer<std::uint32_t>();
    };
    const auto upload = announced(2);
    phone.receivePacket(command(0x100D, 3));
    // The data container claims 2012 bytes, 12 of header and 2000 of content, but only one whole
    // 512-byte packet is sent, so the transfer has not ended and the phone awaits the rest.
    const auto header = ContainerHeader{2012, 2, 0x100D, 3}.encoded();
    Bytes first(header.begin(), header.end());
    const auto data = ContentPattern::bytes(5, 0, 500);
    first.insert(first.end(), data.begin(), data.end());
    phone.receivePacket(first);
    EXPECT_EQ(status(phone), busy);
    // Cancelling the upload keeps the 500 bytes that arrived and sizes the object to them; no
    // response follows.
    EXPECT_EQ(phone.classRequest(setup(0x21, 0x64, 6), cancelling(3)), Bytes{});
    EXPECT_EQ(phone.tree().object(upload)->content.bytes(), data);
    EXPECT_EQ(phone.tree().object(upload)->size, 500u);
    EXPECT_EQ(status(phone), ready);
    EXPECT_EQ(phone.nextPacket(), std::nullopt);

    // A cancellation of another transaction changes nothing; the session goes on.
    phone.receivePacket(command(0x1004, 4));
    EXPECT_EQ(phone.classRequest(setup(0x21, 0x64, 6), cancelling(3)), Bytes{});
    EXPECT_EQ(packetSizes(phone), (std::vector<std::size_t>{20, 12}));

    // Device Reset: every transaction is dropped and the session closed.
    phone.receivePacket(command(0x1009, 5, {file}));
    EXPECT_EQ(phone.classRequest(setup(0x21, 0x66, 0), {}), Bytes{});
    EXPECT_EQ(phone.nextPacket(), std::nullopt);
    EXPECT_FALSE(phone.sessionOpen());
    EXPECT_EQ(status(phone), ready);

    // Halted endpoints are listed, one 4-byte parameter each, as far as the host has room.
    phone.endpointHalted(0x81, true);
    phone.endpointHalted(0x01, true);
    EXPECT_EQ(status(phone), (Bytes{12, 0, 0x01, 0x20, 0x01, 0, 0, 0, 0x81, 0, 0, 0}));
    EXPECT_EQ(status(phone, 4), (Bytes{12, 0, 0x01, 0x20})) << "cut to the host's room, the length as it is";
    phone.endpointHalted(0x01, false);
    EXPECT_EQ(status(phone), (Bytes{8, 0, 0x01, 0x20, 0x81, 0, 0, 0}));
    phone.reset();
    EXPECT_EQ(status(phone), ready) << "a bus reset clears every halt";

    // Anything else stalls.
    EXPECT_EQ(phone.classRequest(setup(0xA1, 0x64, 6), cancelling(1)), std::nullopt) << "wrong direction";
    EXPECT_EQ(phone.classRequest(setup(0x21, 0x64, 6), Bytes{1, 2, 0, 0, 0, 0}), std::nullopt)
        << "wrong code";
    // Request 0x65 is not served, so it stalls. None of these stalls counts as a host error.
    EXPECT_EQ(phone.classRequest(setup(0xA1, 0x65, 64), {}), std::nullopt) << "extended event data";
    EXPECT_EQ(phone.hostErrors(), std::vector<std::string>{});
}

// The host sends GetStorageIDs before reading GetObject's reply. The phone still delivers the
// first reply whole, then the second, and records one host error.
TEST(VirtualPhone, KeepsWhatItHasNotSentAcrossANewCommand) {
    VirtualPhone phone;
    const auto storage = phone.tree().addStorage("s", 1 << 20, 1 << 20);
    const auto file = phone.tree().addFile(storage, PhoneTree::root, "f", std::uint64_t{100});
    phone.receivePacket(command(0x1002, 0, {1}));
    packetSizes(phone);
    phone.receivePacket(command(0x1009, 1, {file}));
    phone.receivePacket(command(0x1004, 2));
    // The object and its response first, then the storage ids and theirs.
    const std::vector<std::size_t> expected{112, 12, 20, 12};
    std::vector<std::uint32_t> ids;
    std::vector<std::size_t> sizes;
    while (const auto packet = phone.nextPacket()) {
        sizes.push_back(packet->size());
        // Each container's header names its transaction, showing the two replies are not
        // interleaved.
        ids.push_back(ContainerHeader::read(*packet).transactionID);
    }
    EXPECT_EQ(sizes, expected);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 1, 2, 2}));
    EXPECT_EQ(phone.hostErrors(),
              std::vector<std::string>{"Command 0x1004 arrived before the reply to the last one was read."});
}

// A phone with one storage, a folder DCIM holding a.jpg and a folder Sub, and an open session.
struct Phone {
    // Handles come in creation order here: DCIM, a.jpg and Sub get 1, 2 and 3, which the property
    // list tests spell out.
    explicit Phone(PhoneSettings settings = {})
        : phone(std::move(settings)) {
        // 1,000,000 bytes of capacity with 500,000 free; the create test measures reservations
        // against the free figure.
        storage = phone.tree().addStorage("Internal", 1'000'000, 500'000);
        dcim = phone.tree().addFolder(storage, PhoneTree::root, "DCIM");
        photo = phone.tree().addFile(storage, dcim, "a.jpg", Bytes{1, 2, 3, 4});
        sub = phone.tree().addFolder(storage, dcim, "Sub");
        // The session opens through the transport, with the settings given, before any test body
        // runs.
        session.open();
    }
    // GetObjectHandles takes storage, format and parent in that order and answers a count-prefixed
    // array of handles.
    std::vector<std::uint32_t> handles(std::uint32_t store, std::uint32_t format, std::uint32_t parent) {
        const auto data = session.get(Operation::GetObjectHandles, {store, format, parent});
        MTPReader reader(data);
        return reader.array<std::uint32_t>();
    }
    // Returns SendObjectInfo's response parameters: storage, parent and the new object's handle,
    // in that order.
    std::vector<std::uint32_t> announce(const std::string& name, std::uint32_t parent, bool folder,
                                        std::uint64_t size) {
        return session.send(Operation::SendObjectInfo, {storage, parent},
                            ObjectDataset::encode(storage, parent, name, folder, size, Date{}));
    }

    // The phone is declared before the session because members are built in declaration order, and
    // the session's transport refers to the phone.
    VirtualPhone phone;
    MTPSession session{std::make_unique<PhoneTransport>(phone)};
    std::uint32_t storage = 0;
    std::uint32_t dcim = 0;
    std::uint32_t photo = 0;
    std::uint32_t sub = 0;
};

// Turns a call into its MTP outcome: OK when it returns, else the failure's message, such as MTP
// response 0x2009. Other exceptions pass through.
std::string responseOf(const std::function<void()>& run) {
    try {
        run();
        return "OK";
    } catch (const ResponseFailure& failure) {
        return failure.what();
    }
}

// Handle filters: parent root gives the root's children, a folder its children, 0 every object of
// the storage. Storage 0xFFFFFFFF with format 0x3001 gives the folders of all storages.
TEST(VirtualPhone, ListsItsTree) {
    Phone p;
    EXPECT_EQ(p.handles(p.storage, 0, PhoneTree::root), std::vector<std::uint32_t>{p.dcim});
    EXPECT_EQ(p.handles(p.storage, 0, p.dcim), (std::vector<std::uint32_t>{p.photo, p.sub}));
    EXPECT_EQ(p.handles(p.storage, 0, 0), (std::vector<std::uint32_t>{p.dcim, p.photo, p.sub})) << "0: all";
    EXPECT_EQ(p.handles(0xFFFFFFFF, 0x3001, 0), (std::vector<std::uint32_t>{p.dcim, p.sub}))
        << "folders only";
    // An unknown parent is an invalid handle, a file as parent an invalid parent object, and an
    // unknown storage an invalid storage id.
    EXPECT_EQ(responseOf([&] { p.handles(p.storage, 0, 99); }), "MTP response 0x2009");
    EXPECT_EQ(responseOf([&] { p.handles(p.storage, 0, p.photo); }), "MTP response 0x201A");
    EXPECT_EQ(responseOf([&] { p.handles(7, 0, PhoneTree::root); }), "MTP response 0x2008");

    // A root-level object reports parent 0 by default; rootParent changes only what the phone
    // reports, not the tree.
    EXPECT_EQ(ObjectDataset(p.session.get(Operation::GetObjectInfo, {p.dcim})).parent, 0u);
    p.phone.settings().rootParent = 0xFFFFFFFF;
    const ObjectDataset dcim(p.session.get(Operation::GetObjectInfo, {p.dcim}));
    EXPECT_EQ(dcim.parent, 0xFFFFFFFFu);
    EXPECT_TRUE(dcim.folder());
    const ObjectDataset photo(p.session.get(Operation::GetObjectInfo, {p.photo}));
    EXPECT_EQ(photo.name, "a.jpg");
    EXPECT_EQ(photo.size, 4u);
    EXPECT_EQ(photo.parent, p.dcim);
    EXPECT_EQ(photo.isoDate().empty(), false);
    // GetObject on a folder fails with General Error.
    EXPECT_EQ(responseOf([&] { p.session.get(Operation::GetObject, {p.dcim}); }), "MTP response 0x2002");
    EXPECT_EQ(responseOf([&] { p.session.get(Operation::GetObjectInfo, {99}); }), "MTP response 0x2009");
}

TEST(VirtualPhone, ObjectProperties) {
    Phone p;
    // The size property reads back as a 64-bit integer and the name as an MTP string.
    const auto size = p.session.get(Operation::GetObjectPropValue, {p.photo, property::objectSize});
    EXPECT_EQ(MTPReader(size).integer<std::uint64_t>(), 4u);
    const auto name = p.session.get(Operation::GetObjectPropValue, {p.photo, property::objectFileName});
    EXPECT_EQ(MTPReader(name).string(), "a.jpg");
    // 0xDC01 is outside the two properties GetObjectPropValue serves, so it is an invalid property
    // code.
    EXPECT_EQ(responseOf([&] {
                  p.session.get(Operation::GetObjectPropValue, {p.photo, 0xDC01});
              }),
              "MTP response 0xA801");

    // Sends one string value through SetObjectPropValue on the photo and returns the outcome.
    const auto rename = [&](std::uint32_t property, const std::string& text) {
        MTPWriter value;
        value.string(text);
        return responseOf([&] {
            p.session.send(Operation::SetObjectPropValue, {p.photo, property}, value.data());
        });
    };
    EXPECT_EQ(rename(property::objectFileName, "b.jpg"), "OK");
    EXPECT_EQ(p.phone.tree().object(p.photo)->name, "b.jpg");
    // An empty name is refused as an invalid value, and the size cannot be set as a string;
    // neither attempt changes the name.
    EXPECT_EQ(rename(property::objectFileName, ""), "MTP response 0xA803");
    EXPECT_EQ(rename(property::objectSize, "x"), "MTP response 0xA801");
    EXPECT_EQ(p.phone.tree().object(p.photo)->name, "b.jpg");
}

// The objects a GetObjectPropList answer describes, in order, each with its count of elements
// (and a property's value, for a list of one property); or the failure.
std::string propertyList(Phone& p, const Parameters& parameters) {
    // Consecutive elements with the same handle join one entry, so objects are listed in the order
    // the answer gives them.
    std::vector<std::pair<std::uint32_t, std::string>> objects;
    ObjectPropListReader reader([&](const ObjectProperty& element) {
        if (objects.empty() || objects.back().first != element.handle)
            objects.emplace_back(element.handle, "");
        // A string element adds its text and a semicolon, any other type a star, so 2:a.jpg; is
        // one name and 2:* one integer.
        objects.back().second += element.type == datatype::string ? element.text + ";" : "*";
    });
    try {
        // Decoding errors other than ResponseFailure escape to the caller, where the fault test
        // turns them into text.
        reader.read(p.session.get(Operation::GetObjectPropList, parameters));
        reader.finish();
    } catch (const ResponseFailure& failure) {
        return failure.what();
    }
    std::string out;
    for (const auto& [handle, elements] : objects)
        out += std::to_string(handle) + ":" + elements + " ";
    return out;
}

// Checks GetObjectPropList's answer for depth, format, property and group choices. All rows run on
// one phone whose tree gains a second storage.
TEST(VirtualPhone, ListsPropertiesAsAnAndroidPhone) {
    Phone p;
    const auto other = p.phone.tree().addStorage("SD card", 1000, 1000);
    // card.txt, on the second storage, gets the next handle.
    const auto card = p.phone.tree().addFile(other, PhoneTree::root, "card.txt", Bytes{1});
    // Handles 1 DCIM, 2 a.jpg, 3 Sub, 4 card.txt; storage, format, protection, size, file name,
    // modification date, parent, persistent id, name, display name, date added.
    const std::string dcim = "1:****DCIM;20240305T140709;**DCIM;;20240305T140709; ";
    // Eleven elements per object in the order listed above: four integers, name, date, two more
    // integers, name, an empty display name and a date.
    const std::string photo = "2:****a.jpg;20240305T140709;**a.jpg;;20240305T140709; ";
    const std::string sub = "3:****Sub;20240305T140709;**Sub;;20240305T140709; ";
    const std::string onCard =
        std::to_string(card) + ":****card.txt;20240305T140709;**card.txt;;20240305T140709; ";
    constexpr std::uint32_t all = property::all;
    const struct {
        Parameters parameters;
        std::string expected;
    } rows[] = {
        // A folder's children, then the folder itself.
        {{p.dcim, 0, all, 0, 1}, photo + sub + dcim},
        {{p.sub, 0, all, 0, 1}, "3:****Sub;20240305T140709;**Sub;;20240305T140709; "},
        // The root's children, of every storage.
        {{PhoneTree::root, 0, all, 0, 1}, dcim + onCard},
        {{0, 0, all, 0, 1}, dcim + onCard},
        {{0, 0, all, 0, 0}, dcim + onCard},
        // One object, or every object.
        {{p.photo, 0, all, 0, 0}, photo},
        {{PhoneTree::root, 0, all, 0, 0}, dcim + photo + sub + onCard},
        {{0, 0, all, 0, 0xFFFFFFFF}, dcim + photo + sub + onCard},
        {{p.dcim, 0x3001, all, 0, 1}, sub + "1:****DCIM;20240305T140709;**DCIM;;20240305T140709; "},
        {{p.dcim, 0, property::objectFileName, 0, 1}, "2:a.jpg; 3:Sub; 1:DCIM; "},
        {{p.dcim, 0, property::objectSize, 0, 1}, "2:* 3:* 1:* "},
        {{p.dcim, 0, all, 0, 2}, "MTP response 0xA808"},
        {{p.dcim, 0, all, 0, 0xFFFFFFFF}, "MTP response 0xA808"},
        {{p.dcim, 0, 0, 0, 1}, "MTP response 0x2006"},
        {{p.dcim, 0, 0, 1, 1}, "MTP response 0xA807"},
        {{p.dcim, 0, 0xDC99, 0, 1}, "MTP response 0xA801"},
        {{99, 0, all, 0, 1}, "MTP response 0x2009"},
    };
    // A failing row yields its response text, so errors and lists share one table.
    for (const auto& row : rows)
        EXPECT_EQ(propertyList(p, row.parameters), row.expected) << ::testing::PrintToString(row.parameters);

    // The values, read as the engine reads them.
    std::map<std::uint16_t, std::uint64_t> values;
    // Keeps the photo's integer values by property code, as the engine collects them.
    ObjectPropListReader reader([&](const ObjectProperty& element) {
        if (element.handle == p.photo) values[element.code] = element.integer;
    });
    // rootParent does not touch the photo, whose parent is DCIM, so its parent property still
    // reads DCIM's handle.
    p.phone.settings().rootParent = 0xFFFFFFFF;
    reader.read(p.session.get(Operation::GetObjectPropList, {p.dcim, 0, all, 0, 1}));
    reader.finish();
    EXPECT_EQ(values[property::storageID], p.storage);
    EXPECT_EQ(values[property::objectFormat], 0x3000u);
    EXPECT_EQ(values[property::objectSize], 4u);
    EXPECT_EQ(values[property::parentObject], p.dcim);
    // From the root at depth 1, the parent property comes back as one integer for each root-level
    // object of every storage: DCIM and card.txt.
    EXPECT_EQ(propertyList(p, {PhoneTree::root, 0, property::parentObject, 0, 1}),
              "1:* " + std::to_string(card) + ":* ");
    EXPECT_EQ(p.phone.hostErrors(), std::vector<std::string>{});
}

// Creates a folder and a file and checks space reservation. Then come the refusals for a repeated
// SendObject, short data, no room and a file as parent. Last, it deletes the folder and makes the
// storage read-only.
TEST(VirtualPhone, CreatesAndDeletes) {
    Phone p;
    const auto folder = p.announce("New", PhoneTree::root, true, 0);
    ASSERT_EQ(folder.size(), 3u);
    EXPECT_EQ(folder[0], p.storage);
    EXPECT_EQ(folder[1], PhoneTree::root);
    EXPECT_TRUE(p.phone.tree().object(folder[2])->folder);
    EXPECT_EQ(p.phone.tree().find(p.storage, "/New"), folder[2]);

    // Announcing 5 bytes takes them from the free space at once, before any data arrives.
    const auto file = p.announce("notes.txt", folder[2], false, 5);
    EXPECT_EQ(p.phone.tree().storage(p.storage)->freeBytes, 500'000u - 5);
    p.session.send(Operation::SendObject, {}, Bytes{'h', 'e', 'l', 'l', 'o'});
    EXPECT_EQ(p.phone.tree().object(file[2])->content.bytes(), (Bytes{'h', 'e', 'l', 'l', 'o'}));
    // The previous SendObject used up the announcement, so another is refused with No Valid
    // ObjectInfo.
    EXPECT_EQ(responseOf([&] { p.session.send(Operation::SendObject, {}, Bytes{1}); }), "MTP response 0x2015")
        << "one SendObject per SendObjectInfo";

    p.announce("short.bin", folder[2], false, 10);
    // 10 bytes announced but 4 sent: Incomplete Transfer.
    EXPECT_EQ(responseOf([&] { p.session.send(Operation::SendObject, {}, Bytes(4, 7)); }),
              "MTP response 0x2007");

    // 600,000 bytes exceeds the free space, so Store Full; and a file cannot be a parent.
    EXPECT_EQ(responseOf([&] { p.announce("big.bin", folder[2], false, 600'000); }), "MTP response 0x200C");
    EXPECT_EQ(responseOf([&] { p.announce("x", p.photo, false, 1); }), "MTP response 0x201A");

    // Deleting a folder deletes what is in it and gives its space back.
    p.session.command(Operation::DeleteObject, {folder[2], 0});
    EXPECT_EQ(p.phone.tree().object(file[2]), nullptr);
    EXPECT_EQ(p.phone.tree().children(p.storage, PhoneTree::root), std::vector<std::uint32_t>{p.dcim});
    EXPECT_EQ(p.phone.tree().storage(p.storage)->freeBytes, 500'000u);
    // The folder's handle is gone, so a second delete is an invalid handle.
    EXPECT_EQ(responseOf([&] {
                  p.session.command(Operation::DeleteObject, {folder[2], 0});
              }),
              "MTP response 0x2009");

    // With access set to 1, the storage refuses both creation and deletion with Store Read-Only.
    p.phone.tree().storage(p.storage)->access = 1;
    EXPECT_EQ(responseOf([&] { p.announce("ro", PhoneTree::root, true, 0); }), "MTP response 0x200E");
    EXPECT_EQ(responseOf([&] {
                  p.session.command(Operation::DeleteObject, {p.photo, 0});
              }),
              "MTP response 0x200E");
    EXPECT_EQ(p.phone.hostErrors(), std::vector<std::string>{});
}

// With a 1000-byte memory limit, content up to the limit is stored as bytes, and larger content
// only as a known pattern or, failing that, as a size.
TEST(VirtualPhone, KeepsLargeUploadsOnlyAsThePatternTheyFollow) {
    PhoneSettings settings;
    settings.uploadMemoryLimit = 1000;
    Phone p(settings);
    const auto kept = p.announce("kept", PhoneTree::root, false, 1000);
    p.session.send(Operation::SendObject, {}, ContentPattern::bytes(0, 0, 1000));
    EXPECT_EQ(p.phone.tree().object(kept[2])->content.bytes(), ContentPattern::bytes(0, 0, 1000));

    // 5000 bytes over the limit that follow pattern 0 are kept only as that pattern.
    const auto pattern = p.announce("pattern", PhoneTree::root, false, 5000);
    p.session.send(Operation::SendObject, {}, ContentPattern::bytes(0, 0, 5000));
    EXPECT_TRUE(p.phone.tree().object(pattern[2])->content.isPattern(0));

    const auto other = p.announce("other", PhoneTree::root, false, 5000);
    auto bytes = ContentPattern::bytes(0, 0, 5000);
    // One flipped bit breaks the pattern; the phone keeps only the size and can give no bytes.
    bytes[4321] ^= 1;
    p.session.send(Operation::SendObject, {}, bytes);
    const auto& content = p.phone.tree().object(other[2])->content;
    EXPECT_EQ(content.size(), 5000u);
    EXPECT_FALSE(content.isPattern(0));
    EXPECT_EQ(content.bytes(), std::nullopt);
}

// The fault makes the phone take SendObject's data slowly. The test times the upload and checks
// that the content still arrives whole.
TEST(VirtualPhone, ASlowPhoneTakesTheHostsDataLate) {
    PhoneSettings settings;
    settings.faults = FaultPlan::parse("slow-data:0x100D=1000");
    Phone p(settings);
    // The header and the first bytes in one packet, then 99 whole packets and a short one.
    const std::size_t size = 100 * 512 + 500 - 12;
    const auto file = p.announce("slow.bin", PhoneTree::root, false, size);
    const auto started = std::chrono::steady_clock::now();
    p.session.send(Operation::SendObject, {}, Bytes(size, 7));
    // Only the least time it takes: a busy machine can make it longer, never shorter.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 100 * std::chrono::milliseconds(1));
    EXPECT_EQ(p.phone.tree().object(file[2])->content.bytes(), Bytes(size, 7));
    EXPECT_EQ(p.phone.hostErrors(), std::vector<std::string>{});
}

// What a fault does to the answer, read with the engine's own decoders.
TEST(VirtualPhone, FaultsOfParticularAnswers) {
    // DCIM's property list: all of it, its names, or one property's values.
    const auto everything = [](Phone& p) { return propertyList(p, {p.dcim, 0, property::all, 0, 1}); };
    // Each lambda returns one reading of DCIM's property list; values lists each element's
    // integer, in answer order, for the property code given.
    const auto names = [](Phone& p) { return propertyList(p, {p.dcim, 0, property::objectFileName, 0, 1}); };
    const auto values = [](std::uint32_t code) {
        return [code](Phone& p) {
            std::string out;
            ObjectPropListReader reader(
                [&](const ObjectProperty& e) { out += std::to_string(e.integer) + " "; });
            reader.read(p.session.get(Operation::GetObjectPropList, {p.dcim, 0, code, 0, 1}));
            reader.finish();
            return out;
        };
    };
    // Each row names a fault plan, a reading of some answer, and the expected text: either what
    // the reading returns or the failure's code and detail.
    const struct {
        std::string faults;
        std::function<std::string(Phone&)> read;
        std::string expected;
    } rows[] = {
        {"bad-string=surrogate",
         [](Phone& p) { return ObjectDataset(p.session.get(Operation::GetObjectInfo, {p.photo})).name; },
         "Protocol: Invalid UTF-16 in device filename."},
        {"bad-string=unterminated",
         [](Phone& p) { return ObjectDataset(p.session.get(Operation::GetObjectInfo, {p.photo})).name; },
         "Protocol: Invalid MTP string terminator."},
        {"bad-string=early-zero",
         [](Phone& p) { return ObjectDataset(p.session.get(Operation::GetObjectInfo, {p.photo})).name; },
         "Protocol: Invalid MTP string terminator."},
        {"bad-string=truncated",
         [](Phone& p) { return ObjectDataset(p.session.get(Operation::GetObjectInfo, {p.photo})).name; },
         "Protocol: Truncated MTP string."},
        {"bad-string:0x1001=surrogate",
         [](Phone& p) { return DeviceDataset(p.session.get(Operation::GetDeviceInfo)).info.identity(); },
         "Protocol: Invalid UTF-16 in device filename."},
        {"serial=OTHER@2",
         [](Phone& p) {
             // The serial is read three times: the plan's @2 leaves the first answer as usual and
             // changes the later ones.
             std::string out;
             for (int i = 0; i < 3; ++i)
                 out +=
                     *DeviceDataset(p.session.get(Operation::GetDeviceInfo)).info.mtpDeviceInfo.SerialNumber +
                     " ";
             return out;
         },
         "VP-0001 OTHER OTHER "},
        {"missing-ops=0x1004/0x9804",
         [](Phone& p) {
             // The listed operations drop out of DeviceInfo, and the phone refuses them as not
             // supported; 0x1007, not in the plan, stays.
             const DeviceDataset device(p.session.get(Operation::GetDeviceInfo));
             return std::to_string(device.operations.contains(0x1004)) +
                    std::to_string(device.operations.contains(0x9804)) +
                    std::to_string(device.operations.contains(0x1007)) + " " +
                    responseOf([&] { p.session.get(Operation::GetStorageIDs); });
         },
         "001 MTP response 0x2005"},
        {"handle-list=duplicate",
         [](Phone& p) { return ::testing::PrintToString(p.handles(p.storage, 0, p.dcim)); }, "{ 2, 3, 2 }"},
        {"handle-list=self",
         [](Phone& p) { return ::testing::PrintToString(p.handles(p.storage, 0, p.dcim)); }, "{ 2, 3, 1 }"},
        {"handle-list=zero",
         [](Phone& p) { return ::testing::PrintToString(p.handles(p.storage, 0, p.dcim)); }, "{ 2, 3, 0 }"},
        {"handle-list=all-ones",
         [](Phone& p) { return ::testing::PrintToString(p.handles(p.storage, 0, p.dcim)); },
         "{ 2, 3, 4294967295 }"},
        {"handle-list=parent",
         [](Phone& p) { return ::testing::PrintToString(p.handles(p.storage, 0, p.sub)); }, "{ 1 }"},
        {"object-parent=77",
         [](Phone& p) {
             return std::to_string(ObjectDataset(p.session.get(Operation::GetObjectInfo, {p.photo})).parent);
         },
         "77"},
        {"object-storage=5",
         [](Phone& p) {
             return std::to_string(ObjectDataset(p.session.get(Operation::GetObjectInfo, {p.photo})).storage);
         },
         "5"},
        {"compressed-size=0xFFFFFFFF",
         [](Phone& p) {
             return std::to_string(ObjectDataset(p.session.get(Operation::GetObjectInfo, {p.photo})).size);
         },
         "4294967295"},
        {"size-property=0x8000000000000000",
         [](Phone& p) {
             const auto value = p.session.get(Operation::GetObjectPropValue, {p.photo, property::objectSize});
             return std::to_string(MTPReader(value).integer<std::uint64_t>());
         },
         "9223372036854775808"},
        // The sizes and the reading of ObjectInfo for names of 200, 223, 229 and 230 characters,
        // as umtp-responder sends them.
        {"object-info-room=512",
         [](Phone& p) {
             std::string out;
             // Names of growing length. Each entry records the ObjectInfo data's size and what the
             // engine decoded from it: the name's length and modification date, or the failure.
             for (const std::size_t length : {200u, 223u, 229u, 230u}) {
                 const auto file = p.phone.tree().addFile(p.storage, PhoneTree::root,
                                                          std::string(length, 'n'), std::uint64_t{1});
                 const auto data = p.session.get(Operation::GetObjectInfo, {file});
                 const auto [code, detail] = mtpOutcome([&] {
                     const ObjectDataset object(data);
                     out += std::to_string(object.name.size()) + "'" + object.modified + "' ";
                 });
                 // An empty code means the dataset decoded; the data's size is recorded either
                 // way.
                 out += std::to_string(data.size()) + code + detail + " ";
             }
             return out;
         },
         "200'' 514 223'' 516 229'' 520 230'' 520 "},
        // A folder's property list, spoilt.
        {"prop-missing=0xDC07", everything,
         "2:****20240305T140709;**a.jpg;;20240305T140709; 3:****Sub;20240305T140709;**Sub;;20240305T140709; "
         "1:****DCIM;20240305T140709;**DCIM;;20240305T140709; "},
        {"prop-list=missing-handle", names, "3:Sub; 1:DCIM; "},
        {"prop-list=extra-handle", names, "2:a.jpg; 3:Sub; 1:DCIM; 2147483632:stranger.bin; "},
        {"prop-list=duplicate", names, "2:a.jpg;other.bin; 3:Sub; 1:DCIM; "},
        {"prop-list=arrays",
         [](Phone& p) {
             return propertyList(p, {p.sub, 0, property::objectFileName, 0, 1});
         },
         "3:Sub;*** "},
        {"prop-list=unknown-type", names, "Protocol: Unknown MTP datatype."},
        {"prop-list=truncated", names, "Protocol: Truncated MTP dataset."},
        {"prop-list=wrong-parent", values(property::parentObject), "2147483633 1 0 "},
        {"prop-list=wrong-storage", values(property::storageID), "196609 65537 65537 "},
        {"response:0x9805=0xA808", everything, "MTP response 0xA808"},
        {"missing-ops=0x9805",
         [&](Phone& p) {
             // Without 0x9805 in DeviceInfo, GetObjectPropList is refused as not supported.
             const DeviceDataset device(p.session.get(Operation::GetDeviceInfo));
             return std::to_string(device.operations.contains(0x9805)) + " " + everything(p);
         },
         "0 MTP response 0x2005"},
        {"response:0x1008=0x2019*1",
         [](Phone& p) {
             // The *1 limits the fault to one answer: the first GetObjectInfo is Device Busy, the
             // second OK.
             const auto first = responseOf([&] { p.session.get(Operation::GetObjectInfo, {p.photo}); });
             return first + ", " + responseOf([&] { p.session.get(Operation::GetObjectInfo, {p.photo}); });
         },
         "MTP response 0x2019, OK"},
        {"response-params:0x100C=1/0/0",
         [](Phone& p) { return ::testing::PrintToString(p.announce("n", PhoneTree::root, true, 0)); },
         "{ 1, 0, 0 }"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.faults);
        // A fresh phone per row. The plan is set after the fixture's OpenSession, so opening the
        // session never meets the fault.
        Phone p;
        p.phone.settings().faults = FaultPlan::parse(row.faults);
        std::string result;
        // mtpOutcome gives an empty code when the reading returns, otherwise the failure's code
        // and detail, so protocol errors from the decoders compare as text.
        const auto [code, detail] = mtpOutcome([&] { result = row.read(p); });
        EXPECT_EQ(code.empty() ? result : code + ": " + detail, row.expected);
        EXPECT_EQ(p.phone.hostErrors(), std::vector<std::string>{});
    }
}

} // namespace
} // namespace pylune::phone
