/*
 * Simulates an MTP phone across a USB seam for tests: the host's bulk OUT packets are assembled
 * into containers, commands run against a PhoneTree, and each reply is queued as bulk IN transfers
 * the host drains with nextPacket. Packets pass through take, headerReceived and deliver into the
 * incoming buffer or an upload; transferEnded decides when a container is whole, and
 * containerReceived hands commands to commandReceived and data phases to the command held in
 * awaiting_. Commands with a host data phase wait in awaiting_ until their data container arrives;
 * the rest go at once through refusal, carryOut and answer. SendObjectInfo reserves space and
 * names a pending object that SendObject, a cancel, a reset, a session close or the next
 * SendObjectInfo settles with what arrived. Host mistakes are recorded in hostErrors_ instead of
 * being thrown, and each transaction's planned faults reshape its answer and timing.
 */
#include "VirtualPhone.h"

#include "DatasetWriter.h"
#include "PropertyList.h"
#include "codec/MTPReader.h"
#include "codec/MTPWriter.h"
#include "error/MTPError.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace pylune::phone {
namespace {

using Kind = FaultPlan::Kind;

// Response codes, by their standard names.
namespace rc {
constexpr std::uint16_t ok = 0x2001;
constexpr std::uint16_t generalError = 0x2002;
constexpr std::uint16_t sessionNotOpen = 0x2003;
constexpr std::uint16_t invalidTransactionID = 0x2004;
constexpr std::uint16_t operationNotSupported = 0x2005;
constexpr std::uint16_t incompleteTransfer = 0x2007;
constexpr std::uint16_t invalidStorageID = 0x2008;
constexpr std::uint16_t invalidObjectHandle = 0x2009;
constexpr std::uint16_t storeFull = 0x200C;
constexpr std::uint16_t storeReadOnly = 0x200E;
constexpr std::uint16_t noValidObjectInfo = 0x2015;
constexpr std::uint16_t invalidParentObject = 0x201A;
constexpr std::uint16_t invalidParameter = 0x201D;
constexpr std::uint16_t deviceBusy = 0x2019;
constexpr std::uint16_t sessionAlreadyOpen = 0x201E;
constexpr std::uint16_t invalidObjectPropCode = 0xA801;
constexpr std::uint16_t invalidObjectPropValue = 0xA803;
constexpr std::uint16_t parameterNotSupported = 0x2006;
constexpr std::uint16_t specificationByGroupUnsupported = 0xA807;
constexpr std::uint16_t specificationByDepthUnsupported = 0xA808;
} // namespace rc

// The operations the phone runs; DeviceInfo lists them and supported() accepts them, less any the
// fault plan marks missing.
constexpr std::array served{
    Operation::GetDeviceInfo,      Operation::OpenSession,       Operation::CloseSession,
    Operation::GetStorageIDs,      Operation::GetStorageInfo,    Operation::GetObjectHandles,
    Operation::GetObjectInfo,      Operation::GetObject,         Operation::DeleteObject,
    Operation::SendObjectInfo,     Operation::SendObject,        Operation::GetObjectPropValue,
    Operation::SetObjectPropValue, Operation::GetObjectPropList,
};
// Listed in DeviceInfo as EventsSupported.
constexpr std::array<std::uint16_t, 3> eventsSupported{0x4002, 0x4003,
                                                       0x400C}; // added, removed, storage info changed
constexpr std::array<std::uint16_t, 2> playbackFormats{0x3000, 0x3001};
constexpr std::uint32_t allStorages = 0xFFFFFFFF;
constexpr std::uint32_t unknownSize = 0xFFFFFFFF;
// The most the phone buffers of a command's data phase (a dataset or a property value).
constexpr std::size_t bufferLimit = 1 << 20;

// The still-image class's requests to the interface, and the code a cancellation names.
constexpr std::uint8_t classOut = 0x21;
// A class request with type classIn asks for data back; classOut sends data or nothing.
constexpr std::uint8_t classIn = 0xA1;
constexpr std::uint8_t cancelRequest = 0x64;
constexpr std::uint8_t deviceResetRequest = 0x66;
constexpr std::uint8_t getDeviceStatusRequest = 0x67;
constexpr std::uint16_t cancellationCode = 0x4001;

// Reads a little-endian 16-bit value: bytes 0x64, 0x00 give 0x0064. The caller must have checked
// that both bytes exist.
std::uint16_t field(ByteView bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// These commands are followed by a data phase from the host, so commandReceived holds them in
// awaiting_ until it arrives.
bool hostSendsData(std::uint16_t operation) {
    return operation == opcode(Operation::SendObjectInfo) || operation == opcode(Operation::SendObject) ||
           operation == opcode(Operation::SetObjectPropValue);
}

// Allowed outside a session; inside one, such a command with id 0 skips the transaction id check
// in refusal.
bool withoutSession(std::uint16_t operation) {
    return operation == opcode(Operation::GetDeviceInfo) || operation == opcode(Operation::OpenSession) ||
           operation == opcode(Operation::CloseSession);
}

// At least four hex digits: 0x5 gives "0x0005", 0x2001 gives "0x2001"; a 32-bit value prints up to
// eight digits, within the buffer.
std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

// A reply with no data phase and the given response code.
Reply answered(std::uint16_t code, std::vector<std::uint32_t> parameters = {}) {
    Reply reply;
    reply.code = code;
    reply.parameters = std::move(parameters);
    return reply;
}

// A reply whose data phase carries `bytes` and whose response keeps the default OK code.
Reply withData(const Bytes& bytes) {
    Reply reply;
    reply.data = ByteStream(bytes);
    return reply;
}

// A parameter the host left out reads as 0, so handlers treat it like an explicit zero.
std::uint32_t parameter(const std::vector<std::uint32_t>& parameters, std::size_t index) {
    return index < parameters.size() ? parameters[index] : 0;
}

// The BadString fault's value for the dataset writer, or an empty string when none is planned.
std::string badString(const FaultPlan::Active& faults) {
    const auto* fault = faults.find(Kind::BadString);
    return fault ? fault->value : std::string();
}

// A phone that takes long over an answer, until a test lets it go on.
void holdUntilFileExists(const std::string& path) {
    // Polls each millisecond and gives up after ten minutes, so a test that never creates the file
    // ends instead of hanging.
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Copies a fixed array into the vector that DatasetWriter::array takes.
template <typename T, std::size_t N>
std::vector<T> list(const std::array<T, N>& values) {
    return std::vector<T>(values.begin(), values.end());
}

} // namespace

VirtualPhone::VirtualPhone(PhoneSettings settings)
    : settings_(std::move(settings)) {}

// ---- The seam

void VirtualPhone::receivePacket(ByteView packet) {
    // An oversized packet is recorded as the host's error but still taken.
    if (packet.size() > settings_.outputPacketSize)
        hostError("A packet of " + std::to_string(packet.size()) + " bytes exceeds the OUT packet size of " +
                  std::to_string(settings_.outputPacketSize) + ".");
    // Taken late, a packet holds the host's transfer back as a slow phone's would.
    if (header_ && header_->type == ContainerHeader::data && awaiting_)
        if (const auto* slow = awaiting_->faults.find(Kind::SlowData))
            std::this_thread::sleep_for(std::chrono::microseconds(slow->number));
    take(packet);
    // A packet shorter than the OUT packet size, a zero-length one included, ends the host's
    // transfer; with 512-byte packets, 512 bytes keep it open and 100 or 0 end it.
    if (packet.size() < settings_.outputPacketSize) transferEnded();
    account();
}

// Takes the next packet from the oldest transfer; a transfer that yields nothing is dropped once
// finished and the next one is tried.
std::optional<Bytes> VirtualPhone::nextPacket() {
    while (!outgoing_.empty()) {
        auto packet = outgoing_.front().nextPacket(settings_.inputPacketSize);
        // A finished transfer goes at once, so that nothing seems left unread.
        if (outgoing_.front().finished()) outgoing_.pop_front();
        if (packet) return packet;
    }
    return std::nullopt;
}

// Unlike resetTransactions, which a device reset request runs, this also forgets which endpoints
// were halted.
void VirtualPhone::reset() {
    resetTransactions();
    halted_.clear();
}

void VirtualPhone::resetTransactions() {
    // An upload under way or an announced object is settled first, keeping whatever data arrived.
    if (route_ == Route::Upload || pendingObject_) settleUpload();
    outgoing_.clear();
    clearIncoming();
    awaiting_.reset();
    sessionOpen_ = false;
}

// Answers a still-image class control request: an empty result accepts a request without data,
// nullopt rejects it. The setup packet holds the type at byte 0, the request at byte 1, a value at
// 2 that must be zero and the length at 6.
std::optional<Bytes> VirtualPhone::classRequest(ByteView setup, ByteView data) {
    if (setup.size() < 8 || field(setup, 2) != 0) return std::nullopt;
    const std::uint8_t type = setup[0];
    const std::uint16_t length = field(setup, 6);
    switch (setup[1]) {
    case cancelRequest:
        // Cancel data is the cancellation code followed by the 32-bit id of the transaction to
        // cancel.
        if (type != classOut || length != 6 || data.size() != 6 || field(data, 0) != cancellationCode)
            return std::nullopt;
        cancel(MTPReader(data.subspan(2)).integer<std::uint32_t>());
        return Bytes{};
    case deviceResetRequest:
        if (type != classOut || length != 0) return std::nullopt;
        resetTransactions();
        return Bytes{};
    case getDeviceStatusRequest: {
        if (type != classIn) return std::nullopt;
        // Its length, the code, then each halted endpoint as a parameter.
        MTPWriter status;
        // The status length counts its own two bytes, the code's two and four per halted endpoint:
        // two halted endpoints give 12.
        status.integer(static_cast<std::uint16_t>(4 + 4 * halted_.size()));
        status.integer(busy() ? rc::deviceBusy : rc::ok);
        for (const auto address : halted_)
            status.integer(static_cast<std::uint32_t>(address));
        Bytes answer = status.data();
        // The host gets no more than it asked for; with a length of 4 it sees only the length and
        // the code.
        answer.resize(std::min<std::size_t>(answer.size(), length));
        return answer;
    }
    default:
        return std::nullopt;
    }
}

void VirtualPhone::endpointHalted(std::uint8_t address, bool halted) {
    if (halted)
        halted_.insert(address);
    else
        halted_.erase(address);
}

// Busy while a command waits for its data, a data container is arriving, or reply transfers are
// still unread.
bool VirtualPhone::busy() const {
    return awaiting_ || (header_ && header_->type == ContainerHeader::data) || !outgoing_.empty();
}

void VirtualPhone::cancel(std::uint32_t id) {
    // Data the host was sending for it: what arrived stays in the object, as a file written so
    // far on a real phone does.
    if (header_ && header_->type == ContainerHeader::data && header_->transactionID == id) {
        if (route_ == Route::Upload) settleUpload();
        clearIncoming();
    }
    // The command may still be waiting for a data phase that has not begun; a SendObject then
    // keeps an empty object.
    if (awaiting_ && awaiting_->id == id) {
        if (awaiting_->operation == opcode(Operation::SendObject)) settleUpload();
        awaiting_.reset();
    }
    // What it was sending for it stops; a transfer cut short ends as one does on the bus.
    std::deque<OutgoingTransfer> kept;
    // Transfers of other transactions stay; for the cancelled one, a transfer the host has begun
    // reading is cut and kept, and any other is dropped.
    for (auto& transfer : outgoing_) {
        if (transfer.transaction() != id) {
            kept.push_back(std::move(transfer));
        } else if (transfer.started() && !transfer.finished()) {
            transfer.cut();
            kept.push_back(std::move(transfer));
        }
    }
    outgoing_ = std::move(kept);
    account();
}

// Counts every command of that operation received, refused ones included; 0 when none came.
std::size_t VirtualPhone::transactions(std::uint16_t operation) const {
    const auto found = transactions_.find(operation);
    return found == transactions_.end() ? 0 : found->second;
}

// ---- Containers from packets

void VirtualPhone::take(ByteView bytes) {
    // After an invalid header nothing more is taken until transferEnded clears the state at the
    // transfer's end.
    if (garbage_) return;
    while (!bytes.empty()) {
        if (!header_) {
            // The header may arrive split over packets, so it is gathered in incoming_ until
            // complete.
            const auto count = std::min(ContainerHeader::size - incoming_.size(), bytes.size());
            incoming_.insert(incoming_.end(), bytes.begin(),
                             bytes.begin() + static_cast<std::ptrdiff_t>(count));
            received_ += count;
            bytes = bytes.subspan(count);
            if (incoming_.size() == ContainerHeader::size) headerReceived();
            if (garbage_) return;
            continue;
        }
        // With an unstated length every byte belongs to the container; otherwise what is left is
        // the stated length less what arrived, never below zero. With length 20, 12 received and a
        // 10-byte packet, 8 bytes are delivered and the other 2 spoil the container.
        const std::uint64_t left =
            header_->length == ContainerHeader::unstatedLength
                ? bytes.size()
                : header_->length - std::min<std::uint64_t>(received_, header_->length);
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(left, bytes.size()));
        deliver(bytes.first(count));
        received_ += count;
        bytes = bytes.subspan(count);
        if (!bytes.empty()) {
            hostError("The host sent " + std::to_string(bytes.size()) +
                      " bytes beyond a container's length of " + std::to_string(header_->length) + ".");
            // A spoiled command is refused in containerReceived, and a spoiled data phase is
            // answered with GeneralError.
            spoiled_ = true;
            return;
        }
    }
}

void VirtualPhone::headerReceived() {
    try {
        header_ = ContainerHeader::read(incoming_);
    } catch (const MTPError&) {
        hostError("The host sent an invalid container header.");
        garbage_ = true;
        return;
    }
    // Commands and other non-data containers are buffered whole so containerReceived can read
    // their parameters.
    route_ = Route::Buffer;
    if (header_->type != ContainerHeader::data) return;
    // A data container counts only when it matches the waiting command's operation and transaction
    // id; any other is discarded here and judged in containerReceived.
    const bool due =
        awaiting_ && awaiting_->operation == header_->code && awaiting_->id == header_->transactionID;
    if (!due) {
        route_ = Route::Discard;
    } else if (header_->code == opcode(Operation::SendObject)) {
        // SendObject data goes to an upload only when the command was not refused, no Response
        // fault overrides it, and SendObjectInfo left an object pending.
        const bool accepted = !awaiting_->refusal && !awaiting_->faults.has(Kind::Response) && pendingObject_;
        route_ = accepted ? Route::Upload : Route::Discard;
        if (accepted) upload_.emplace(0, settings_.uploadMemoryLimit);
    }
}

void VirtualPhone::deliver(ByteView bytes) {
    switch (route_) {
    case Route::Upload:
        upload_->append(bytes);
        break;
    case Route::Buffer:
        // incoming_ already holds the header, so the limit counts header and payload; once over
        // it, the container is spoiled and its remaining bytes are dropped.
        if (incoming_.size() + bytes.size() > bufferLimit) {
            spoiled_ = true;
            route_ = Route::Discard;
            break;
        }
        incoming_.insert(incoming_.end(), bytes.begin(), bytes.end());
        break;
    case Route::Discard:
        break;
    }
}

void VirtualPhone::transferEnded() {
    // The state after an invalid header lasts only to the end of its transfer; the next transfer
    // starts fresh.
    if (garbage_) {
        clearIncoming();
        return;
    }
    if (!header_) {
        // A zero-length packet between containers ends nothing.
        if (!incoming_.empty())
            hostError("The host sent a transfer of " + std::to_string(incoming_.size()) +
                      " bytes, shorter than a container header.");
        clearIncoming();
        return;
    }
    // A container without a stated length ends with the first transfer after a header sent
    // alone; any other once its last byte has arrived.
    const bool complete = header_->length == ContainerHeader::unstatedLength
                              ? !(transferStart_ == 0 && received_ == ContainerHeader::size)
                              : received_ >= header_->length;
    if (!complete) {
        // Marks where the next transfer starts, so only the very first transfer can count as the
        // lone header.
        transferStart_ = received_;
        return;
    }
    // containerReceived runs before clearIncoming, as the payload view and the upload it may
    // settle live in the incoming state.
    containerReceived();
    clearIncoming();
}

void VirtualPhone::clearIncoming() {
    incoming_.clear();
    header_.reset();
    received_ = 0;
    transferStart_ = 0;
    route_ = Route::Buffer;
    spoiled_ = false;
    garbage_ = false;
    upload_.reset();
}

void VirtualPhone::containerReceived() {
    const auto header = *header_;
    // Only buffered containers hold their payload; for uploaded or discarded data incoming_ holds
    // just the header, and the min keeps the view empty instead of out of range.
    const ByteView payload = ByteView(incoming_).subspan(std::min(incoming_.size(), ContainerHeader::size));
    if (header.type == ContainerHeader::command) {
        // A command holds at most five 4-byte parameters: a length of the header plus 4 carries
        // one parameter, and a length past the header plus 20, one not a multiple of 4, or a
        // spoiled command is refused.
        if (header.length > ContainerHeader::size + 20 || header.length % 4 != 0 || spoiled_) {
            hostError("The host sent a command container of " + std::to_string(header.length) + " bytes.");
            return;
        }
        // The waiting command is dropped without any response.
        if (awaiting_) {
            hostError("Command " + hex(header.code) + " arrived while the data phase of " +
                      hex(awaiting_->operation) + " was due.");
            awaiting_.reset();
        }
        // The reply waits for the host all the same, ahead of this command's.
        if (!outgoing_.empty())
            hostError("Command " + hex(header.code) + " arrived before the reply to the last one was read.");
        MTPReader reader(payload);
        std::vector<std::uint32_t> parameters;
        while (reader.remaining() > 0)
            parameters.push_back(reader.integer<std::uint32_t>());
        commandReceived(header.code, header.transactionID, std::move(parameters));
        return;
    }
    if (header.type == ContainerHeader::data) {
        const bool due =
            awaiting_ && awaiting_->operation == header.code && awaiting_->id == header.transactionID;
        if (!due) {
            // Data for an operation answered before its data phase is dropped; any other is the host's error.
            if (awaiting_ || header.transactionID != lastID_)
                hostError("The host sent a data container (" + hex(header.code) + ", transaction " +
                          std::to_string(header.transactionID) + ") that no command expects.");
            return;
        }
        // awaiting_ is cleared before answering, so the reply sees no pending data phase.
        Command command = std::move(*awaiting_);
        awaiting_.reset();
        // A refused command keeps its refusal code even when its data was spoiled; otherwise
        // spoiled data gets GeneralError instead of running the operation.
        answer(command,
               spoiled_ && !command.refusal ? answered(rc::generalError) : carryOut(command, payload));
        return;
    }
    hostError("The host sent a container of type " + std::to_string(header.type) + ".");
}

// ---- Transactions

void VirtualPhone::commandReceived(std::uint16_t operation, std::uint32_t id,
                                   std::vector<std::uint32_t> parameters) {
    ++transactions_[operation];
    ++totalTransactions_;
    // The fault plan for this operation and the refusal are fixed at command time, so session and
    // id checks use the state before any data phase.
    Command command{operation, id, std::move(parameters), settings_.faults.begin(operation),
                    refusal(operation, id)};
    lastID_ = id;
    // A command with a data phase is answered only in containerReceived, once its data container
    // arrives.
    if (hostSendsData(operation)) {
        awaiting_ = std::move(command);
        return;
    }
    answer(command, carryOut(command, {}));
}

std::optional<std::uint16_t> VirtualPhone::refusal(std::uint16_t operation, std::uint32_t id) {
    // A new host starts over with transaction id 0 whatever session an earlier one left open.
    if (sessionOpen_ && !(withoutSession(operation) && id == 0)) {
        if (id != expectedID_) {
            hostError("Transaction id " + std::to_string(id) + " where " + std::to_string(expectedID_) +
                      " was due.");
            return rc::invalidTransactionID;
        }
        expectedID_ = id + 1;
    } else if (!sessionOpen_ && id != 0) {
        hostError("Transaction id " + std::to_string(id) + " outside a session.");
    }
    // An unsupported operation is refused before the session check, so it gets
    // OperationNotSupported even without a session.
    if (!supported(operation)) return rc::operationNotSupported;
    if (!sessionOpen_ && !withoutSession(operation)) return rc::sessionNotOpen;
    return std::nullopt;
}

void VirtualPhone::answer(const Command& command, const Reply& reply) {
    // Hold blocks the calling thread until the named file exists, so the host sees a phone slow to
    // answer.
    if (const auto* hold = command.faults.find(Kind::Hold)) holdUntilFileExists(hold->value);
    for (auto& transfer :
         reply.transfers(command.operation, command.id, command.faults, settings_.separateHeader))
        outgoing_.push_back(std::move(transfer));
    // The queued reply counts toward the peak of bytes held.
    account();
}

Reply VirtualPhone::carryOut(const Command& command, ByteView data) {
    // A refusal wins over everything, data phase or not; a Response fault then answers with its
    // code without running the operation, so the tree and session stay as they were.
    if (command.refusal) return answered(*command.refusal);
    if (const auto* fault = command.faults.find(Kind::Response))
        return answered(static_cast<std::uint16_t>(fault->number));
    switch (static_cast<Operation>(command.operation)) {
    case Operation::GetDeviceInfo:
        return deviceInfo(command);
    case Operation::OpenSession:
        return openSession(command);
    case Operation::CloseSession:
        return closeSession();
    case Operation::GetStorageIDs:
        return storageIDs(command);
    case Operation::GetStorageInfo:
        return storageInfo(command);
    case Operation::GetObjectHandles:
        return objectHandles(command);
    case Operation::GetObjectInfo:
        return objectInfo(command);
    case Operation::GetObject:
        return object(command);
    case Operation::DeleteObject:
        return deleteObject(command);
    case Operation::SendObjectInfo:
        return sendObjectInfo(command, data);
    case Operation::SendObject:
        return sendObject();
    case Operation::GetObjectPropValue:
        return objectPropValue(command);
    case Operation::SetObjectPropValue:
        return setObjectPropValue(command, data);
    case Operation::GetObjectPropList:
        return objectPropList(command);
    }
    return answered(rc::operationNotSupported);
}

// An operation must be among those served and not listed as missing by the fault plan.
bool VirtualPhone::supported(std::uint16_t operation) const {
    const auto missing = settings_.faults.missingOperations();
    return std::any_of(served.begin(), served.end(), [&](Operation op) { return opcode(op) == operation; }) &&
           std::find(missing.begin(), missing.end(), operation) == missing.end();
}

// An object directly in a storage's root reports the configured rootParent instead of
// PhoneTree::root.
std::uint32_t VirtualPhone::reportedParent(const PhoneObject& object) const {
    return object.parent == PhoneTree::root ? settings_.rootParent : object.parent;
}

// Host errors are collected for the test to inspect; the phone carries on.
void VirtualPhone::hostError(std::string what) {
    hostErrors_.push_back(std::move(what));
}

// Records the largest number of bytes held at once: the incoming buffer plus what outgoing
// transfers still hold.
void VirtualPhone::account() {
    std::size_t held = incoming_.size();
    for (const auto& transfer : outgoing_)
        held += transfer.heldBytes();
    peakTransit_ = std::max(peakTransit_, held);
}

// ---- Operations

Reply VirtualPhone::deviceInfo(const Command& command) const {
    // Built from supported(), so an operation the fault plan marks missing is also absent from the
    // list.
    std::vector<std::uint16_t> operations;
    for (const auto op : served)
        if (supported(opcode(op))) operations.push_back(opcode(op));
    const auto* serial = command.faults.find(Kind::Serial);
    DatasetWriter dataset(badString(command.faults));
    dataset.integer<std::uint16_t>(100); // StandardVersion
    dataset.integer<std::uint32_t>(6);   // VendorExtensionID: MTP
    dataset.integer<std::uint16_t>(100); // VendorExtensionVersion
    dataset.string("microsoft.com: 1.0;");
    dataset.integer<std::uint16_t>(0); // FunctionalMode
    dataset.array(operations);
    dataset.array(list(eventsSupported));
    dataset.array(std::vector<std::uint16_t>{}); // DevicePropertiesSupported
    dataset.array(std::vector<std::uint16_t>{}); // CaptureFormats
    dataset.array(list(playbackFormats));
    dataset.string(settings_.manufacturer);
    dataset.string(settings_.model);
    dataset.string(settings_.deviceVersion);
    // The Serial fault replaces the configured serial number.
    dataset.string(serial ? serial->value : settings_.serialNumber);
    return withData(dataset.data());
}

Reply VirtualPhone::openSession(const Command& command) {
    const auto id = parameter(command.parameters, 0);
    // Session id 0 is invalid.
    if (id == 0) return answered(rc::invalidParameter);
    // A second OpenSession is refused and names the session already open.
    if (sessionOpen_) return answered(rc::sessionAlreadyOpen, {sessionID_});
    sessionOpen_ = true;
    sessionID_ = id;
    // The next transaction in the session must carry id 1.
    expectedID_ = 1;
    return answered(rc::ok);
}

Reply VirtualPhone::closeSession() {
    if (!sessionOpen_) return answered(rc::sessionNotOpen);
    sessionOpen_ = false;
    // An announced object whose data never came is settled, empty.
    if (pendingObject_) settleUpload();
    return answered(rc::ok);
}

Reply VirtualPhone::storageIDs(const Command& command) const {
    DatasetWriter dataset;
    // NoStorage makes the phone report no storages while the tree keeps them.
    dataset.array(command.faults.has(Kind::NoStorage) ? std::vector<std::uint32_t>{} : tree_.storageIDs());
    return withData(dataset.data());
}

Reply VirtualPhone::storageInfo(const Command& command) const {
    const auto* storage = tree_.storage(parameter(command.parameters, 0));
    if (!storage) return answered(rc::invalidStorageID);
    DatasetWriter dataset(badString(command.faults));
    dataset.integer<std::uint16_t>(0x0003); // StorageType: fixed RAM
    dataset.integer<std::uint16_t>(0x0002); // FilesystemType: generic hierarchical
    const auto* access = command.faults.find(Kind::StorageAccess);
    const auto* freeBytes = command.faults.find(Kind::StorageFree);
    // StorageAccess and StorageFree faults replace the reported access and free space; the storage
    // itself is unchanged.
    dataset.integer(access ? static_cast<std::uint16_t>(access->number) : storage->access);
    dataset.integer(storage->capacity);
    dataset.integer(freeBytes ? freeBytes->number : storage->freeBytes);
    dataset.integer<std::uint32_t>(0xFFFFFFFF); // FreeSpaceInObjects: not used
    dataset.string(storage->description);
    dataset.string(storage->volume);
    return withData(dataset.data());
}

Reply VirtualPhone::objectHandles(const Command& command) const {
    const auto storage = parameter(command.parameters, 0);
    const auto format = parameter(command.parameters, 1);
    const auto parent = parameter(command.parameters, 2);
    // allStorages (0xFFFFFFFF) asks for every storage; any other id must exist.
    if (storage != allStorages && !tree_.storage(storage)) return answered(rc::invalidStorageID);
    const PhoneObject* folder = nullptr;
    // Parent 0 lists every object of the storage, PhoneTree::root lists its root's children, and
    // any other handle must be a folder.
    if (parent != 0 && parent != PhoneTree::root) {
        folder = tree_.object(parent);
        if (!folder) return answered(rc::invalidObjectHandle);
        if (!folder->folder) return answered(rc::invalidParentObject);
    }
    std::vector<std::uint32_t> handles;
    for (const auto id : storage == allStorages ? tree_.storageIDs() : std::vector<std::uint32_t>{storage})
        for (const auto handle : parent == 0 ? tree_.objects(id) : tree_.children(id, parent)) {
            const auto* object = tree_.object(handle);
            // Format 0 matches all; otherwise folderFormat or fileFormat picks folders or files.
            if (format == 0 || format == (object->folder ? folderFormat : fileFormat))
                handles.push_back(handle);
        }
    // HandleList faults append a bogus entry: a copy of the first handle, the parent handle
    // itself, 0, 0xFFFFFFFF, or the listed folder's parent, PhoneTree::root when no folder was
    // named.
    if (const auto* fault = command.faults.find(Kind::HandleList)) {
        if (fault->value == "duplicate" && !handles.empty()) handles.push_back(handles.front());
        if (fault->value == "self") handles.push_back(parent);
        if (fault->value == "zero") handles.push_back(0);
        if (fault->value == "all-ones") handles.push_back(0xFFFFFFFF);
        if (fault->value == "parent") handles.push_back(folder ? folder->parent : PhoneTree::root);
    }
    DatasetWriter dataset;
    dataset.array(handles);
    return withData(dataset.data());
}

Reply VirtualPhone::objectInfo(const Command& command) const {
    const auto* object = tree_.object(parameter(command.parameters, 0));
    if (!object) return answered(rc::invalidObjectHandle);
    const auto& faults = command.faults;
    const auto* storage = faults.find(Kind::ObjectStorage);
    const auto* size = faults.find(Kind::CompressedSize);
    const auto* parent = faults.find(Kind::ObjectParent);
    DatasetWriter dataset(badString(faults));
    dataset.integer(storage ? static_cast<std::uint32_t>(storage->number) : object->storage);
    dataset.integer(object->folder ? folderFormat : fileFormat);
    dataset.integer<std::uint16_t>(0); // ProtectionStatus
    // Folders report 0. SizeLowBits keeps the low 32 bits, so 0x100000010 reports 0x10; otherwise
    // a size past 32 bits reports 0xFFFFFFFF. CompressedSize replaces either.
    const std::uint64_t stated = object->folder ? 0
                                 : faults.has(Kind::SizeLowBits)
                                     ? object->size & unknownSize
                                     : std::min<std::uint64_t>(object->size, unknownSize);
    dataset.integer(size ? static_cast<std::uint32_t>(size->number) : static_cast<std::uint32_t>(stated));
    dataset.integer<std::uint16_t>(0); // ThumbFormat
    for (int i = 0; i < 6; ++i)        // thumbnail and image sizes
        dataset.integer<std::uint32_t>(0);
    dataset.integer(parent ? static_cast<std::uint32_t>(parent->number) : reportedParent(*object));
    dataset.integer<std::uint16_t>(object->folder ? 1 : 0); // AssociationType
    dataset.integer<std::uint32_t>(0);                      // AssociationDesc
    dataset.integer<std::uint32_t>(0);                      // SequenceNumber
    // Set before the strings are written, so ObjectInfoRoom bears only on the name, dates and
    // keywords.
    if (const auto* room = faults.find(Kind::ObjectInfoRoom)) dataset.limitStrings(room->number);
    const auto* name = faults.find(Kind::ObjectName);
    dataset.string(name ? name->value : object->name);
    // CaptureDate and ModificationDate both carry the object's modified time.
    dataset.string(object->modified); // CaptureDate
    dataset.string(object->modified);
    dataset.string({}); // Keywords
    return withData(dataset.data());
}

Reply VirtualPhone::object(const Command& command) const {
    const auto* object = tree_.object(parameter(command.parameters, 0));
    if (!object) return answered(rc::invalidObjectHandle);
    // A folder has no content to send, so GetObject on one fails with GeneralError.
    if (object->folder) return answered(rc::generalError);
    Reply reply;
    reply.data.emplace();
    reply.data->append(object->content, 0, object->content.size());
    return reply;
}

Reply VirtualPhone::deleteObject(const Command& command) {
    const auto handle = parameter(command.parameters, 0);
    const auto* object = tree_.object(handle);
    if (!object) return answered(rc::invalidObjectHandle);
    auto* storage = tree_.storage(object->storage);
    // Any nonzero access value counts as read-only.
    if (storage->access != 0) return answered(rc::storeReadOnly);
    // The space of every file below comes back.
    std::vector<std::uint32_t> pending{handle};
    while (!pending.empty()) {
        const auto* doomed = tree_.object(pending.back());
        pending.pop_back();
        // A deleted pending object is forgotten, so a later SendObject gets NoValidObjectInfo.
        if (pendingObject_ == doomed->handle) pendingObject_.reset();
        if (!doomed->folder)
            storage->freeBytes = std::min(storage->capacity, storage->freeBytes + doomed->size);
        for (const auto child : tree_.children(doomed->storage, doomed->handle))
            pending.push_back(child);
    }
    tree_.remove(handle);
    return answered(rc::ok);
}

Reply VirtualPhone::sendObjectInfo(const Command& command, ByteView data) {
    const auto storageID = parameter(command.parameters, 0);
    const auto parentParameter = parameter(command.parameters, 1);
    auto* storage = tree_.storage(storageID);
    if (!storage) return answered(rc::invalidStorageID);
    if (storage->access != 0) return answered(rc::storeReadOnly);
    // Parent 0 means the storage's root; any other parent must be a folder in the same storage.
    const std::uint32_t parent = parentParameter == 0 ? PhoneTree::root : parentParameter;
    if (parent != PhoneTree::root) {
        const auto* folder = tree_.object(parent);
        if (!folder || !folder->folder || folder->storage != storageID)
            return answered(rc::invalidParentObject);
    }
    PhoneObject object;
    object.storage = storageID;
    object.parent = parent;
    try {
        MTPReader reader(data);
        // The fields are read in ObjectInfo order; the storage and parent given in the dataset are
        // skipped in favour of the command's parameters.
        reader.integer<std::uint32_t>(); // StorageID: the parameter decides
        object.folder = reader.integer<std::uint16_t>() == folderFormat;
        reader.integer<std::uint16_t>(); // ProtectionStatus
        object.size = reader.integer<std::uint32_t>();
        reader.integer<std::uint16_t>(); // ThumbFormat
        for (int i = 0; i < 7; ++i)      // thumbnail and image sizes, ParentObject
            reader.integer<std::uint32_t>();
        reader.integer<std::uint16_t>(); // AssociationType
        reader.integer<std::uint32_t>(); // AssociationDesc
        reader.integer<std::uint32_t>(); // SequenceNumber
        object.name = reader.string();
        reader.string(); // CaptureDate
        object.modified = reader.string();
        reader.string(); // Keywords
        reader.finished();
    } catch (const MTPError& error) {
        // Any MTPError while parsing, from finished() included, is recorded and answered with
        // GeneralError.
        hostError("SendObjectInfo with a malformed dataset: " + error.detail());
        return answered(rc::generalError);
    }
    if (object.name.empty()) return answered(rc::invalidParameter);
    if (object.folder) object.size = 0;
    // A size too large for the dataset is known once the data has arrived.
    const std::optional<std::uint64_t> announced =
        object.size == unknownSize ? std::nullopt : std::optional<std::uint64_t>(object.size);
    // Announcing 500 bytes with 400 free is refused with StoreFull and adds nothing to the tree.
    if (announced && *announced > storage->freeBytes) return answered(rc::storeFull);
    object.size = announced.value_or(0);
    // An object announced earlier whose data never came is left as it is: empty.
    if (pendingObject_) settleUpload();
    const auto handle = tree_.add(object);
    // The announced size is reserved now; settleUpload trades it for what actually arrives.
    storage->freeBytes -= object.size;
    // Folders take no data, so only files become the pending object.
    if (!object.folder) {
        pendingObject_ = handle;
        pendingSize_ = announced;
    }
    // The response repeats the parent parameter as sent, so 0 stays 0, and adds the new handle.
    return answered(rc::ok, {storageID, parentParameter, handle});
}

PhoneObject* VirtualPhone::settleUpload() {
    // Without an upload the object gets empty content.
    auto content = upload_ ? upload_->finish() : ObjectContent::stored({});
    upload_.reset();
    auto* object = pendingObject_ ? tree_.object(*pendingObject_) : nullptr;
    pendingObject_.reset();
    // The pending object may have been deleted meanwhile; nothing is settled then.
    if (!object) return nullptr;
    // The space taken is what arrived, not what was announced.
    auto* storage = tree_.storage(object->storage);
    // The reservation is returned, capped at capacity, and the real size charged: with 100
    // announced, 900 free and 60 arriving, free goes to 1000, then 940.
    storage->freeBytes = std::min(storage->capacity, storage->freeBytes + object->size);
    object->content = std::move(content);
    object->size = object->content.size();
    // Charges at most what is free, so more data than free space empties the storage instead of
    // wrapping below zero.
    storage->freeBytes -= std::min(storage->freeBytes, object->size);
    return object;
}

Reply VirtualPhone::sendObject() {
    // No upload means SendObject's data was not routed to one: refused, carrying a Response fault
    // or with no object announced.
    if (!upload_) return answered(rc::noValidObjectInfo);
    const auto* object = settleUpload();
    if (!object) return answered(rc::noValidObjectInfo);
    // A size differing from the announced one is reported, but the object keeps what arrived.
    if (pendingSize_ && *pendingSize_ != object->size) return answered(rc::incompleteTransfer);
    return answered(rc::ok);
}

Reply VirtualPhone::objectPropValue(const Command& command) const {
    const auto* object = tree_.object(parameter(command.parameters, 0));
    if (!object) return answered(rc::invalidObjectHandle);
    DatasetWriter value(badString(command.faults));
    // Only the object size, as a 64-bit value, and the file name are answered; SizeProperty
    // replaces the size.
    switch (parameter(command.parameters, 1)) {
    case property::objectSize: {
        const auto* fault = command.faults.find(Kind::SizeProperty);
        value.integer<std::uint64_t>(fault ? fault->number : object->folder ? 0 : object->size);
        break;
    }
    case property::objectFileName:
        value.string(object->name);
        break;
    default:
        return answered(rc::invalidObjectPropCode);
    }
    return withData(value.data());
}

Reply VirtualPhone::objectPropList(const Command& command) const {
    auto handle = parameter(command.parameters, 0);
    const auto format = parameter(command.parameters, 1);
    const auto property = parameter(command.parameters, 2);
    const auto group = parameter(command.parameters, 3);
    auto depth = parameter(command.parameters, 4);
    // As an Android phone answers: a property or all of them, no groups; the whole tree from
    // the root, one object or a folder's children (and the folder).
    if (property == 0)
        return answered(group == 0 ? rc::parameterNotSupported : rc::specificationByGroupUnsupported);
    if (!PropertyList::supports(property)) return answered(rc::invalidObjectPropCode);
    // Depth 0xFFFFFFFF from handle 0 or the root asks for the whole tree, handled as the root at
    // depth 0.
    if (depth == 0xFFFFFFFF && (handle == 0 || handle == PhoneTree::root)) {
        handle = PhoneTree::root;
        depth = 0;
    }
    // Only depths 0 and 1 remain; any other is refused.
    if (depth > 1) return answered(rc::specificationByDepthUnsupported);
    // SingleObjectLists allows only depth 0 on one named object.
    if (command.faults.has(Kind::SingleObjectLists) &&
        (depth != 0 || handle == 0 || handle == PhoneTree::root))
        return answered(rc::invalidObjectHandle);
    const auto matches = [&](std::uint32_t h) {
        return format == 0 || format == (tree_.object(h)->folder ? folderFormat : fileFormat);
    };
    std::vector<std::uint32_t> objects;
    const PhoneObject* self = nullptr;
    // The root at depth 0 lists every object of every storage.
    if (handle == PhoneTree::root) {
        for (const auto id : tree_.storageIDs())
            for (const auto h : tree_.objects(id))
                if (matches(h)) objects.push_back(h);
    } else if (handle != 0) {
        self = tree_.object(handle);
        if (!self) return answered(rc::invalidObjectHandle);
    }
    // Handle 0, or depth 1, lists the children of every storage's root, or of the named folder
    // within its own storage, replacing the whole-tree list.
    if (handle == 0 || depth == 1) {
        objects.clear();
        const auto parent = handle == 0 ? PhoneTree::root : handle;
        // The children of the root of every storage, or of the folder.
        for (const auto id : self ? std::vector<std::uint32_t>{self->storage} : tree_.storageIDs())
            for (const auto h : tree_.children(id, parent))
                if (matches(h)) objects.push_back(h);
    }
    // The named object follows its children when it matches the format: folder 7 with children 8
    // and 9 at depth 1 gives 8, 9, 7; at depth 0 only 7.
    if (self && matches(self->handle)) objects.push_back(self->handle);
    return withData(PropertyList{tree_, settings_.rootParent}.write(objects, property, command.faults));
}

Reply VirtualPhone::setObjectPropValue(const Command& command, ByteView data) {
    auto* object = tree_.object(parameter(command.parameters, 0));
    if (!object) return answered(rc::invalidObjectHandle);
    // Read-only storage is refused before the property is checked; only the file name can be set.
    if (tree_.storage(object->storage)->access != 0) return answered(rc::storeReadOnly);
    if (parameter(command.parameters, 1) != property::objectFileName)
        return answered(rc::invalidObjectPropCode);
    std::string name;
    try {
        MTPReader reader(data);
        // The value must be one MTP string and nothing after it; an empty name is refused too.
        name = reader.string();
        reader.finished();
    } catch (const MTPError& error) {
        hostError("SetObjectPropValue with a malformed name: " + error.detail());
        return answered(rc::invalidObjectPropValue);
    }
    if (name.empty()) return answered(rc::invalidObjectPropValue);
    object->name = std::move(name);
    return answered(rc::ok);
}

} // namespace pylune::phone
