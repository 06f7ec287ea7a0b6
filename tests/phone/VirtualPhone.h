#pragma once

// The virtual phone: an MTP responder written for tests, speaking real MTP bytes over a
// model of USB bulk packets.
//
// The seam. VirtualPhone knows packets, never how they travel; whoever carries them plays the
// USB host controller:
//   - Host to device: receivePacket() takes one bulk OUT packet of at most
//     settings().outputPacketSize bytes. A packet shorter than that, a zero-length one
//     included, ends the transfer. The phone assembles containers from transfers as a device
//     does: by the length in their header, and only once the transfer that carries their
//     last byte has ended, so a data phase of whole packets needs its zero-length packet.
//   - Device to host: nextPacket() gives the next bulk IN packet, made only when asked for,
//     so a 5 GB object never sits in memory. An empty Bytes is a zero-length packet; nothing
//     means the phone has nothing to send now (a real device would NAK until it has).
//   - reset() is what a USB reset or a re-plugged cable does: whatever was in flight is
//     dropped, halts are cleared and the MTP session is closed. The tree and the counters stay.
//   - classRequest() is a request of the USB still-image class on the control endpoint, as
//     that class defines them: Cancel (0x64) drops one transaction, Device Reset (0x66) drops
//     every transaction and closes the session, Get Device Status (0x67) answers OK or Device
//     Busy (a transaction under way: data or a response not yet taken, a data phase from the
//     host due or arriving) and lists the endpoints endpointHalted() said are halted.
//   Like a real device it keeps what it has not sent yet, whatever the host does meanwhile: a
//   host that sends a new command before reading the last reply reads that reply first.
// Everything is synchronous: a reply is ready as soon as the command (and its data) has been
// received. One thread at a time. In a test process PhoneTransport carries the packets for
// an MTPSession; in the test rig the virtual USB cable calls the same two functions from its
// device side. Transfer faults (time-outs, a pulled cable) belong to whoever carries the
// packets; the phone commits the MTP-level faults of its FaultPlan.
//
// What it serves: GetDeviceInfo, OpenSession, CloseSession, GetStorageIDs, GetStorageInfo,
// GetObjectHandles, GetObjectInfo, GetObject, DeleteObject, SendObjectInfo, SendObject,
// GetObjectPropValue and SetObjectPropValue for the object size (0xDC04) and file name
// (0xDC07), and GetObjectPropList as an Android phone answers it (depth 0 and 1, every
// property or one, no groups; PropertyList.h); any other operation is answered "Operation
// Not Supported". It also checks the host: transaction ids, container types and lengths;
// what it finds wrong is in hostErrors().

#include "PhoneSettings.h"
#include "PhoneTree.h"
#include "Reply.h"
#include "codec/Bytes.h"
#include "codec/ContainerHeader.h"
#include "session/Operation.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pylune::phone {

class VirtualPhone {
public:
    explicit VirtualPhone(PhoneSettings settings = {});

    void receivePacket(ByteView packet);
    std::optional<Bytes> nextPacket();
    void reset();
    // The answer's IN data (empty for a request without), or nothing to stall the request.
    std::optional<Bytes> classRequest(ByteView setup, ByteView data);
    void endpointHalted(std::uint8_t address, bool halted);

    PhoneSettings& settings() { return settings_; }
    const PhoneSettings& settings() const { return settings_; }
    PhoneTree& tree() { return tree_; }
    const PhoneTree& tree() const { return tree_; }

    // Commands received, by operation code and in all.
    std::size_t transactions(std::uint16_t operation) const;
    std::size_t transactions(Operation operation) const { return transactions(opcode(operation)); }
    std::size_t transactions() const { return totalTransactions_; }
    // What the host did wrong, one sentence each, in order.
    const std::vector<std::string>& hostErrors() const { return hostErrors_; }
    bool sessionOpen() const { return sessionOpen_; }
    // The most bytes the phone held at once for containers in flight (not file contents).
    std::size_t peakTransitBytes() const { return peakTransit_; }

private:
    struct Command {
        std::uint16_t operation = 0;
        std::uint32_t id = 0;
        std::vector<std::uint32_t> parameters;
        FaultPlan::Active faults;
        std::optional<std::uint16_t> refusal; // answered with this code instead
    };

    // Assembling containers from OUT packets.
    enum class Route { Buffer, Upload, Discard };
    void take(ByteView bytes);
    void headerReceived();
    void deliver(ByteView bytes);
    void transferEnded();
    void containerReceived();
    void clearIncoming();

    void commandReceived(std::uint16_t operation, std::uint32_t id, std::vector<std::uint32_t> parameters);
    void cancel(std::uint32_t id);
    void resetTransactions();
    bool busy() const;
    // An upload ends, in full or not: its object holds what arrived (nothing, when its data
    // never came), and the phone awaits no more of it. Nothing when no object awaits it.
    PhoneObject* settleUpload();
    std::optional<std::uint16_t> refusal(std::uint16_t operation, std::uint32_t id);
    void answer(const Command& command, const Reply& reply);
    Reply carryOut(const Command& command, ByteView data);
    void hostError(std::string what);
    void account();

    Reply deviceInfo(const Command& command) const;
    Reply openSession(const Command& command);
    Reply closeSession();
    Reply storageIDs(const Command& command) const;
    Reply storageInfo(const Command& command) const;
    Reply objectHandles(const Command& command) const;
    Reply objectInfo(const Command& command) const;
    Reply object(const Command& command) const;
    Reply deleteObject(const Command& command);
    Reply sendObjectInfo(const Command& command, ByteView data);
    Reply sendObject();
    Reply objectPropValue(const Command& command) const;
    Reply setObjectPropValue(const Command& command, ByteView data);
    Reply objectPropList(const Command& command) const;

    bool supported(std::uint16_t operation) const;
    std::uint32_t reportedParent(const PhoneObject& object) const;

    PhoneSettings settings_;
    PhoneTree tree_;

    // The MTP session.
    bool sessionOpen_ = false;
    std::uint32_t sessionID_ = 0;
    std::uint32_t expectedID_ = 0;
    std::uint32_t lastID_ = 0;
    std::optional<std::uint32_t> pendingObject_; // announced by SendObjectInfo, awaiting SendObject
    std::optional<std::uint64_t> pendingSize_;   // its announced size, when the dataset could hold it

    // The container coming in.
    Bytes incoming_;
    std::optional<ContainerHeader> header_;
    std::uint64_t received_ = 0;
    std::uint64_t transferStart_ = 0;
    Route route_ = Route::Buffer;
    bool spoiled_ = false;            // too long to keep, or longer than it says: answered with an error
    bool garbage_ = false;            // no container at all: dropped up to the end of the transfer
    std::optional<Command> awaiting_; // a command whose data phase is due
    std::optional<ObjectContent::Builder> upload_;

    std::deque<OutgoingTransfer> outgoing_;
    std::set<std::uint8_t> halted_;

    std::map<std::uint16_t, std::size_t> transactions_;
    std::size_t totalTransactions_ = 0;
    std::vector<std::string> hostErrors_;
    std::size_t peakTransit_ = 0;
};

} // namespace pylune::phone
