/*
 * Simulates USB cables between host-side clients and device-side processes, all speaking over Unix
 * seqpacket sockets in one folder, in a single-threaded poll loop. A connection starts as New and
 * becomes a device control socket on Attach, a device endpoint socket on EndpointHello, or a host
 * on anything else. Host transfers join a per-endpoint queue, and pump moves their packets against
 * the credit each side grants. finish asks the device's Link when the result would arrive and
 * parks it in completions_, and deliverDue sends it once that time has come. Faults from the
 * options strike by transfer count, byte count or at once.
 */
#include "cable/Cable.h"

#include "wire/WaitTime.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <stdexcept>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace pylune::rig {

namespace {

// The wire form is the raw header bytes followed by the payload, the same layout send's two iovecs
// produce.
Bytes encodeMessage(const Header& header, ByteView payload) {
    Bytes bytes(sizeof header + payload.size());
    std::memcpy(bytes.data(), &header, sizeof header);
    std::copy(payload.begin(), payload.end(), bytes.begin() + sizeof header);
    return bytes;
}

double seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

} // namespace

Cable::Cable(Options options)
    : options_(std::move(options)) {
    // Both sockets live in the options folder; the destructor removes their files again.
    hostListener_ = listen("host.sock");
    deviceListener_ = listen("device.sock");
    sigset_t stopping;
    sigemptyset(&stopping);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&stopping, signal);
    // Becomes readable on SIGTERM, SIGINT or SIGHUP, which run treats as the request to stop.
    signals_ = ::signalfd(-1, &stopping, SFD_CLOEXEC);
    if (signals_ < 0) throw std::system_error(errno, std::generic_category(), "signalfd");
}

Cable::~Cable() {
    for (auto& [id, connection] : connections_)
        ::close(connection.fd);
    for (int fd : {hostListener_, deviceListener_, signals_})
        if (fd >= 0) ::close(fd);
    std::error_code ignored;
    // Errors are ignored: a missing file is no problem, and a later bind in the same folder needs
    // the name to be free.
    std::filesystem::remove(options_.folder / "host.sock", ignored);
    std::filesystem::remove(options_.folder / "device.sock", ignored);
    if (!options_.readyFile.empty()) std::filesystem::remove(options_.readyFile, ignored);
}

int Cable::listen(const char* name) {
    const std::string path = (options_.folder / name).string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, hence >=.
    if (path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long: " + path);
    std::strcpy(address.sun_path, path.c_str());
    // SEQPACKET keeps message boundaries, so each receive yields one whole message; non-blocking
    // lets accept and receive loops drain until EAGAIN.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 64) != 0)
        throw std::system_error(errno, std::generic_category(), path);
    return fd;
}

// Runs until a stop signal arrives, then writes the stats and the transfer log; an exception from
// ppoll skips both.
void Cable::run() {
    // One of each for all rounds, so that their room serves every round.
    Message message;
    std::vector<pollfd> fds;
    std::vector<int> ids;
    for (;;) {
        // Deadlines pass first so their completions are queued, then whatever is due goes out
        // before the next wait.
        expireTimeouts();
        deliverDue();
        // Positions 0 to 2 are fixed; connection i sits at fds[i + 3], and ids keeps the same
        // order.
        fds.assign({{signals_, POLLIN, 0}, {hostListener_, POLLIN, 0}, {deviceListener_, POLLIN, 0}});
        ids.clear();
        for (const auto& [id, connection] : connections_) {
            fds.push_back(
                {connection.fd, static_cast<short>(POLLIN | (connection.outbox.empty() ? 0 : POLLOUT)), 0});
            ids.push_back(id);
        }
        const Clock::time_point wake = nextWake();
        const timespec timeout = waitTime(wake);
        // With no completion and no deadline pending, ppoll gets a null timeout and waits until a
        // socket or signal wakes it.
        const bool nothingDue = wake == Clock::time_point::max();
        if (::ppoll(fds.data(), fds.size(), nothingDue ? nullptr : &timeout, nullptr) < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "ppoll");
        }
        // Any event on the signalfd ends the loop; the signal itself is never read.
        if (fds[0].revents != 0) break;
        if (fds[1].revents != 0) accept(hostListener_);
        if (fds[2].revents != 0) accept(deviceListener_);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const short events = fds[i + 3].revents;
            auto found = connections_.find(ids[i]);
            // An earlier handler in this round may have dropped this connection (pull drops every
            // socket of a device), hence the lookup.
            if (events == 0 || found == connections_.end()) continue;
            if (events & POLLOUT) flush(found->second);
            // A hang-up or error is found by reading, which reports Closed.
            if (!(events & (POLLIN | POLLHUP | POLLERR))) continue;
            for (;;) {
                // Handling a message can drop this very connection, such as a rejected Attach, so
                // it is looked up again before each read.
                found = connections_.find(ids[i]);
                if (found == connections_.end()) break;
                const Received result = receiveMessage(found->second.fd, message, MSG_DONTWAIT);
                if (result == Received::WouldBlock) break;
                if (result == Received::Closed) {
                    drop(ids[i]);
                    break;
                }
                receive(ids[i], message);
            }
        }
    }
    writeStats();
    writeTransferLog();
}

void Cable::accept(int listener) {
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        // An empty backlog ends the loop with EAGAIN; any other accept error also just returns.
        if (fd < 0) return;
        connections_[nextConnection_++].fd = fd;
        // Each new host connection reads the later-faults file, which is removed afterwards, so
        // each version of the file is read once.
        if (listener == hostListener_) armLaterFaults();
    }
}

void Cable::armLaterFaults() {
    if (options_.laterFaults.empty()) return;
    std::ifstream file(options_.laterFaults);
    if (!file) return;
    for (std::string line; std::getline(file, line);) {
        if (line.empty()) continue;
        std::string error;
        auto fault = Fault::parse(line, error);
        const auto device = fault ? devices_.find(fault->phone) : devices_.end();
        if (device == devices_.end()) {
            // A line that fails to parse or names no attached phone is reported and skipped.
            std::cerr << "pylune-usb-cable: " << (fault ? "no phone for “" + line + "”" : error) << '\n';
            continue;
        }
        // Counts in the file are relative to now. Example: at 3 with 10 transfers done becomes 13,
        // striking the third transfer from here.
        if (fault->trigger == Fault::Trigger::Transfer) fault->at += device->second.stats.transfers;
        if (fault->trigger == Fault::Trigger::Byte) fault->at += device->second.bulkBytes;
        options_.faults.push_back(*fault);
    }
    std::filesystem::remove(options_.laterFaults);
}

void Cable::send(int connection, const Header& header, ByteView payload) {
    const auto found = connections_.find(connection);
    if (found == connections_.end()) return;
    Connection& to = found->second;
    // Straight onto the socket while nothing waits before it; a copy waits only for room.
    if (to.outbox.empty()) {
        iovec parts[2] = {{const_cast<Header*>(&header), sizeof header},
                          {const_cast<std::uint8_t*>(payload.data()), payload.size()}};
        msghdr message{};
        message.msg_iov = parts;
        // An empty payload is sent as the header alone.
        message.msg_iovlen = payload.empty() ? 1 : 2;
        ssize_t sent;
        do
            sent = ::sendmsg(to.fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
        while (sent < 0 && errno == EINTR);
        // Any error other than a full socket drops the message.
        if (sent >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return; // sent, or the peer is gone and its hang-up arrives as a read
    }
    // The socket is full: a copy waits in the outbox, and flush tries once more at once.
    to.outbox.push_back(encodeMessage(header, payload));
    flush(to);
}

void Cable::flush(Connection& connection) {
    while (!connection.outbox.empty()) {
        const Bytes& next = connection.outbox.front();
        const ssize_t sent = ::send(connection.fd, next.data(), next.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        // EINTR counts as no room too; the next POLLOUT resumes the outbox.
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        if (sent < 0) {
            connection.outbox.clear(); // the peer is gone; its hang-up arrives as a read
            return;
        }
        connection.outbox.pop_front();
    }
}

void Cable::drop(int id) {
    const auto found = connections_.find(id);
    if (found == connections_.end()) return;
    // Moved out and erased first, so the calls below (finish, pump, pull) no longer see this
    // connection.
    const Connection connection = std::move(found->second);
    connections_.erase(found);
    ::close(connection.fd);
    const auto device = devices_.find(connection.device);
    switch (connection.role) {
    // A host leaving cancels all its transfers and frees its claims, then pumps every endpoint so
    // transfers queued behind its own can move.
    case Role::Host: {
        std::vector<TransferKey> mine;
        for (const auto& [key, transfer] : transfers_)
            if (key.first == id) mine.push_back(key);
        // Keys are gathered first because finish erases from transfers_.
        for (const TransferKey& key : mine)
            finish(key, LIBUSB_TRANSFER_CANCELLED);
        if (device != devices_.end()) {
            std::erase_if(device->second.claims, [id](const auto& claim) { return claim.second == id; });
            for (auto& [address, state] : device->second.endpoints)
                pump(device->second, address);
        }
        break;
    }
    case Role::DeviceControl:
        // The control socket closing unplugs the device, and pull then closes its endpoint sockets
        // too.
        if (device != devices_.end()) pull(connection.device);
        break;
    case Role::DeviceEndpoint:
        // Only marks the endpoint unconnected; its queued transfers wait for a new EndpointHello.
        if (device != devices_.end()) device->second.endpoints[connection.endpoint].connection = -1;
        break;
    case Role::New:
        break;
    }
}

void Cable::receive(int id, const Message& message) {
    Connection& from = connections_.at(id);
    // A New connection that sends Attach or EndpointHello is a device side; any other first
    // message makes it a host.
    if (from.role == Role::New) {
        switch (message.header.kind) {
        case Kind::Attach:
            attach(id, from, message);
            return;
        case Kind::EndpointHello:
            deviceMessage(id, from, message);
            return;
        default:
            from.role = Role::Host;
        }
    }
    if (from.role == Role::Host)
        hostMessage(id, from, message);
    else
        deviceMessage(id, from, message);
}

AttachedDevice* Cable::deviceFor(const Connection& connection) {
    const auto found = devices_.find(connection.device);
    // A pulled device is kept only for its stats, so requests treat it as gone.
    if (found == devices_.end() || found->second.pulled) return nullptr;
    return &found->second;
}

// Host side.

void Cable::hostMessage(int id, Connection& from, const Message& message) {
    const Header& header = message.header;
    switch (header.kind) {
    case Kind::List:
        list(id);
        break;
    case Kind::Open:
        send(id,
             Header{Kind::Reply, 0, 0, header.tag, open(id, static_cast<std::uint32_t>(header.value)), 0});
        break;
    case Kind::GetConfiguration:
    case Kind::SetConfiguration:
    case Kind::ClaimInterface:
    case Kind::ReleaseInterface:
    case Kind::SetAltSetting:
    case Kind::ClearHalt:
    case Kind::ResetDevice:
        send(id, Header{Kind::Reply, 0, 0, header.tag, hostRequest(id, from, header), 0});
        break;
    case Kind::Submit:
        submit(id, from, message);
        break;
    case Kind::SubmitMore: {
        const auto found = transfers_.find({id, header.tag});
        // Only the transfer this connection is assembling takes more data; bytes beyond what it
        // still expects are dropped.
        if (found == transfers_.end() || from.assembling != found->first) break;
        Transfer& transfer = found->second;
        const std::size_t count = std::min(message.payload.size(), transfer.expected);
        transfer.data.insert(transfer.data.end(), message.payload.begin(),
                             message.payload.begin() + static_cast<std::ptrdiff_t>(count));
        transfer.expected -= count;
        if (transfer.expected == 0) {
            from.assembling.reset();
            // The OUT transfer starts only once all its bytes have arrived.
            start(transfer);
        }
        break;
    }
    case Kind::Cancel:
        // end rather than finish, so the endpoint is pumped and the next queued transfer can go.
        end({id, header.tag}, LIBUSB_TRANSFER_CANCELLED);
        break;
    default:
        break;
    }
}

void Cable::list(int id) {
    for (const auto& [number, device] : devices_) {
        if (device.pulled) continue;
        // Fields that depend on speed take the faster value when the link carries more than 100e6
        // bytes per second; a 40e6 link reports high speed.
        const DeviceRecord record{number,
                                  static_cast<std::uint8_t>(options_.link.bytesPerSecond() > 100e6 ? 2 : 1),
                                  static_cast<std::uint8_t>(number + 1),
                                  static_cast<std::uint8_t>(number),
                                  static_cast<std::uint8_t>(options_.link.bytesPerSecond() > 100e6
                                                                ? LIBUSB_SPEED_SUPER
                                                                : LIBUSB_SPEED_HIGH),
                                  device.configuration,
                                  device.declaration.deviceDescriptor,
                                  device.declaration.configurations};
        send(id, Header{Kind::DeviceRecord}, encode(record));
    }
    // Sent even when no device is listed, so the host always sees the list end.
    send(id, Header{Kind::ListEnd});
}

int Cable::open(int id, std::uint32_t number) {
    const auto found = devices_.find(number);
    if (found == devices_.end() || found->second.pulled) return LIBUSB_ERROR_NO_DEVICE;
    AttachedDevice& device = found->second;
    ++device.stats.opens;
    // A Busy fault for this phone refuses every open; the open is still counted.
    for (const Fault& fault : options_.faults)
        if (fault.kind == Fault::Kind::Busy && fault.phone == number) return LIBUSB_ERROR_BUSY;
    Connection& connection = connections_.at(id);
    // Open binds the connection to the device; later requests find it through connection.device.
    connection.role = Role::Host;
    connection.device = number;
    return LIBUSB_SUCCESS;
}

int Cable::hostRequest(int id, Connection& from, const Header& header) {
    AttachedDevice* device = deviceFor(from);
    if (!device) return LIBUSB_ERROR_NO_DEVICE;
    const auto interface = static_cast<std::uint8_t>(header.value);
    switch (header.kind) {
    case Kind::GetConfiguration:
        return device->configuration;
    case Kind::SetConfiguration:
        return setConfiguration(*device, header.value);
    case Kind::ClaimInterface: {
        ++device->stats.claims;
        // The interface must exist, with alternate 0, in the current configuration.
        if (header.value < 0 || header.value > 255 || !device->hasInterface(interface))
            return LIBUSB_ERROR_NOT_FOUND;
        const auto holder = device->claims.find(interface);
        // Claiming again from the holding connection succeeds.
        if (holder != device->claims.end() && holder->second != id) return LIBUSB_ERROR_BUSY;
        device->claims[interface] = id;
        return LIBUSB_SUCCESS;
    }
    case Kind::ReleaseInterface: {
        ++device->stats.releases;
        const auto holder = device->claims.find(interface);
        // Only the connection holding the claim may release it.
        if (header.value < 0 || holder == device->claims.end() || holder->second != id)
            return LIBUSB_ERROR_NOT_FOUND;
        device->claims.erase(holder);
        return LIBUSB_SUCCESS;
    }
    case Kind::SetAltSetting:
        // extra carries the alternate setting; value carries the interface.
        return setAlternate(*device, id, header.value, static_cast<int>(header.extra));
    case Kind::ClearHalt:
        return clearHalt(*device, header.endpoint);
    case Kind::ResetDevice:
        reset(*device);
        return LIBUSB_SUCCESS;
    default:
        return LIBUSB_ERROR_NOT_SUPPORTED;
    }
}

int Cable::setConfiguration(AttachedDevice& device, int value) {
    ++device.stats.setConfiguration;
    // -1 maps to 0, the unconfigured state, which needs no matching descriptor.
    if (value == -1) value = 0;
    if (value < 0 || value > 255 ||
        (value != 0 && !device.configurationWithValue(static_cast<std::uint8_t>(value))))
        return LIBUSB_ERROR_NOT_FOUND;
    // Any claimed interface blocks a change of configuration.
    if (!device.claims.empty()) return LIBUSB_ERROR_BUSY;
    device.configuration = static_cast<std::uint8_t>(value);
    // All interfaces fall back to alternate 0, and every endpoint's halt is cleared, which tells
    // the device side of each halt that was set.
    device.alternates.clear();
    for (auto& [address, state] : device.endpoints)
        halt(device, address, false);
    return LIBUSB_SUCCESS;
}

int Cable::setAlternate(AttachedDevice& device, int id, int interface, int alternate) {
    ++device.stats.setAltSetting;
    if (interface < 0 || interface > 255 || alternate < 0 || alternate > 255)
        return LIBUSB_ERROR_INVALID_PARAM;
    const auto number = static_cast<std::uint8_t>(interface);
    const auto holder = device.claims.find(number);
    // A negative id skips the claim check; otherwise the caller must hold the interface.
    if (id >= 0 && (holder == device.claims.end() || holder->second != id)) return LIBUSB_ERROR_NOT_FOUND;
    if (!device.hasAlternate(number, static_cast<std::uint8_t>(alternate))) return LIBUSB_ERROR_NOT_FOUND;
    device.alternates[number] = static_cast<std::uint8_t>(alternate);
    return LIBUSB_SUCCESS;
}

int Cable::clearHalt(AttachedDevice& device, std::uint8_t endpoint) {
    ++device.stats.clearHalt;
    // Only an endpoint of the current configuration and alternates can be cleared.
    if (!device.activeEndpoints().contains(endpoint)) return LIBUSB_ERROR_NOT_FOUND;
    halt(device, endpoint, false);
    // Pumped at once so the transfers waiting behind the halt move.
    pump(device, endpoint);
    return LIBUSB_SUCCESS;
}

void Cable::halt(AttachedDevice& device, std::uint8_t endpoint, bool halted) {
    EndpointState& state = device.endpoints[endpoint];
    // Clearing also wakes an endpoint left still by a time-out fault, even when it was not halted.
    if (!halted) state.still = false;
    // The device side hears only of real changes.
    if (state.halted == halted) return;
    state.halted = halted;
    // A device knows which of its endpoints are halted (and reports them in its status).
    const Event event = halted ? Event::Halted : Event::HaltCleared;
    send(device.control, Header{Kind::Event, endpoint, 0, 0, static_cast<std::int32_t>(event), 0});
}

void Cable::reset(AttachedDevice& device) {
    ++device.stats.resets;
    const Header event{Kind::Event, 0, 0, 0, static_cast<std::int32_t>(Event::Reset), 0};
    // Reset goes to the control socket and to each connected endpoint socket. Halt and still flags
    // are cleared and IN packets sent ahead are discarded, while queued transfers, the
    // configuration and the alternates stay.
    send(device.control, event);
    for (auto& [address, state] : device.endpoints) {
        state.halted = false;
        state.still = false;
        state.waiting.clear();
        if (state.connection >= 0) send(state.connection, event);
    }
    // The host configures the device again at once, which enables its function.
    send(device.control, Header{Kind::Event, 0, 0, 0, static_cast<std::int32_t>(Event::Enable), 0});
}

void Cable::submit(int id, Connection& from, const Message& message) {
    const Header& header = message.header;
    Transfer transfer;
    transfer.key = {id, header.tag};
    transfer.device = from.device;
    transfer.endpoint = header.endpoint;
    // The flags carry the transfer type under TypeMask and the zero-packet request as a separate
    // bit.
    transfer.type = header.flags & TypeMask;
    transfer.addZeroPacket = (header.flags & AddZeroPacket) != 0;
    // A negative length counts as 0.
    transfer.length = static_cast<std::size_t>(std::max(header.value, 0));
    transfer.submitted = Clock::now();
    // extra is the time-out in milliseconds; with 0 the deadline keeps its default.
    if (header.extra > 0) transfer.deadline = transfer.submitted + std::chrono::milliseconds(header.extra);
    ByteView data = message.payload;
    if (transfer.type == LIBUSB_TRANSFER_TYPE_CONTROL) {
        // A control payload shorter than 8 bytes has no setup packet at all, and the transfer then
        // counts as IN.
        if (data.size() < 8) data = {};
        transfer.setup.assign(
            data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(8, data.size())));
        data = data.subspan(transfer.setup.size());
        // Direction comes from bit 7 of bmRequestType for control and from the endpoint address
        // otherwise.
        transfer.in = transfer.setup.empty() || (transfer.setup[0] & LIBUSB_ENDPOINT_IN) != 0;
    } else {
        transfer.in = (transfer.endpoint & LIBUSB_ENDPOINT_IN) != 0;
    }
    // The data grows in place as it arrives, in the room of a transfer delivered before.
    transfer.data = takeBuffer();
    // The reserve is capped at 1 MiB so a large declared length does not allocate up front.
    transfer.data.reserve(std::min<std::size_t>(transfer.length, std::size_t{1} << 20));
    if (!transfer.in) {
        // OUT bytes arrive in the Submit first and then in SubmitMore messages. Example: length
        // 100000 with 65000 bytes here leaves expected at 35000.
        transfer.data.assign(
            data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), transfer.length)));
        transfer.expected = transfer.length - transfer.data.size();
    }
    Transfer& stored = transfers_[transfer.key] = std::move(transfer);
    if (stored.expected > 0) {
        // The connection remembers the one transfer it is assembling; start waits until the rest
        // arrives.
        from.assembling = stored.key;
        return;
    }
    start(stored);
}

void Cable::start(Transfer& transfer) {
    const auto found = devices_.find(transfer.device);
    if (found == devices_.end() || found->second.pulled) {
        finish(transfer.key, LIBUSB_TRANSFER_NO_DEVICE);
        return;
    }
    AttachedDevice& device = found->second;
    // An Always silent fault for this phone silences the device at its first started transfer,
    // control included.
    for (const Fault& fault : options_.faults)
        if (fault.kind == Fault::Kind::Silent && fault.trigger == Fault::Trigger::Always &&
            fault.phone == device.id)
            device.silent = true;
    if (transfer.type == LIBUSB_TRANSFER_TYPE_CONTROL) {
        // Control transfers bypass the endpoint queues; control sends them to the device's ep0
        // socket.
        transfer.queued = device.link.queues(transfer.submitted, false);
        control(transfer);
        return;
    }
    const auto& shapes = device.activeEndpoints();
    const auto shape = shapes.find(transfer.endpoint);
    const auto holder =
        shape == shapes.end() ? device.claims.end() : device.claims.find(shape->second.interface);
    // The endpoint must be active with the same type, and a claim on its interface held by another
    // connection refuses it; unclaimed interfaces are accepted.
    if (shape == shapes.end() || shape->second.type != transfer.type ||
        (holder != device.claims.end() && holder->second != transfer.key.first)) {
        finish(transfer.key, LIBUSB_TRANSFER_ERROR);
        return;
    }
    // Only bulk and interrupt transfers that pass the checks are counted; this count is what
    // Transfer-triggered faults compare against.
    ++device.stats.transfers;
    if (!options_.transferLog.empty()) {
        // The log keeps the first 12 bytes of data, which for IN is empty since nothing has
        // arrived yet.
        const auto head = std::min<std::size_t>(transfer.data.size(), 12);
        logged_.push_back(
            {device.id, device.stats.transfers, transfer.in, transfer.length,
             Bytes(transfer.data.begin(), transfer.data.begin() + static_cast<std::ptrdiff_t>(head))});
    }
    const auto key = transfer.key;
    EndpointState& state = device.endpoints[transfer.endpoint];
    // The link is told whether other transfers already wait ahead on this endpoint.
    transfer.queued = device.link.queues(transfer.submitted, !state.queue.empty());
    // Counted now, struck when the device comes to it: the transfers ahead of it end first.
    transfer.fault = transferFault(device);
    state.queue.push_back(key);
    pump(device, transfer.endpoint);
}

std::optional<Fault::Kind> Cable::transferFault(const AttachedDevice& device) {
    for (Fault& fault : options_.faults)
        if (!fault.fired && fault.phone == device.id && fault.trigger == Fault::Trigger::Transfer &&
            fault.at == device.stats.transfers) {
            fault.fired = true;
            return fault.kind;
        }
    return std::nullopt;
}

bool Cable::byteFaultDue(const AttachedDevice& device) const {
    return std::any_of(options_.faults.begin(), options_.faults.end(), [&](const Fault& fault) {
        // True when any unfired byte fault for this phone has a threshold the byte count has
        // reached.
        return !fault.fired && fault.phone == device.id && fault.trigger == Fault::Trigger::Byte &&
               device.bulkBytes >= fault.at;
    });
}

bool Cable::byteFaults(AttachedDevice& device, Transfer& transfer) {
    for (Fault& fault : options_.faults) {
        if (fault.fired || fault.phone != device.id || fault.trigger != Fault::Trigger::Byte ||
            device.bulkBytes < fault.at)
            continue;
        // Marked before striking so one threshold never strikes twice.
        fault.fired = true;
        strike(device, transfer, fault.kind);
        // A signal leaves the transfer to go on as it would have.
        return fault.kind != Fault::Kind::Kill && fault.kind != Fault::Kind::Term;
    }
    return false;
}

void Cable::strike(AttachedDevice& device, Transfer& transfer, Fault::Kind kind) {
    switch (kind) {
    case Fault::Kind::Stall:
        // The halt makes each transfer queued behind this one end with a stall until the host
        // clears it.
        halt(device, transfer.endpoint, true);
        finish(transfer.key, LIBUSB_TRANSFER_STALL);
        break;
    case Fault::Kind::Timeout:
        // Later transfers on this endpoint time out in pump until a clear halt or reset wakes it.
        device.endpoints[transfer.endpoint].still = true;
        finish(transfer.key, LIBUSB_TRANSFER_TIMED_OUT);
        break;
    case Fault::Kind::Silent:
        // The transfer, and every one after it, waits out the host's own time-out.
        device.silent = true;
        break;
    case Fault::Kind::Kill:
    case Fault::Kind::Term:
        // The program dies (or is asked to stop) here; what it left in flight goes on.
        send(transfer.key.first,
             Header{Kind::Signal, 0, 0, 0, kind == Fault::Kind::Kill ? SIGKILL : SIGTERM, 0});
        break;
    default:
        // Any other kind unplugs the device.
        pull(device.id);
        break;
    }
}

void Cable::end(TransferKey key, libusb_transfer_status status) {
    const auto found = transfers_.find(key);
    if (found == transfers_.end()) return;
    const std::uint32_t number = found->second.device;
    const std::uint8_t endpoint = found->second.endpoint;
    finish(key, status);
    const auto device = devices_.find(number);
    // Endpoint 0 has no queue to pump.
    if (device != devices_.end() && endpoint != 0) pump(device->second, endpoint);
}

// Moving packets.

void Cable::pump(AttachedDevice& device, std::uint8_t endpoint) {
    if (device.pulled) return;
    EndpointState& state = device.endpoints[endpoint];
    const auto& shapes = device.activeEndpoints();
    const auto shape = shapes.find(endpoint);
    while (!state.queue.empty() && !device.silent) {
        const TransferKey key = state.queue.front();
        const auto found = transfers_.find(key);
        // A key whose transfer was already finished elsewhere is simply dropped from the queue.
        if (found == transfers_.end()) {
            state.queue.pop_front();
            continue;
        }
        if (state.halted) {
            // finish takes the key out of this queue, so the loop moves on without a pop.
            finish(key, LIBUSB_TRANSFER_STALL);
            continue;
        }
        // A device that stood still for one transfer's time-out did so for those queued with it
        // too; time is short-cut for them as for the first.
        if (state.still) {
            finish(key, LIBUSB_TRANSFER_TIMED_OUT);
            continue;
        }
        if (shape == shapes.end()) { // the host changed the configuration under the transfer
            finish(key, LIBUSB_TRANSFER_ERROR);
            continue;
        }
        Transfer& transfer = found->second;
        // The fault counted at start strikes only now, as the transfer reaches the front; exchange
        // makes sure it strikes once.
        if (const auto fault = std::exchange(transfer.fault, std::nullopt)) {
            strike(device, transfer, *fault);
            // After an unplug nothing more moves on this device.
            if (device.pulled) return;
            continue;
        }
        // A size of at least 1 keeps packet counts and divisions away from zero.
        const std::size_t packetSize = std::max<std::size_t>(shape->second.packetSize, 1);
        const bool finished = transfer.in ? moveIn(device, state, transfer, packetSize)
                                          : moveOut(device, state, transfer, packetSize);
        // An unfinished transfer is waiting on credit or packets; the next OutCredit, InPacket or
        // EndpointHello pumps again.
        if (!finished || device.pulled) return;
    }
}

bool Cable::moveOut(AttachedDevice& device, EndpointState& state, Transfer& transfer,
                    std::size_t packetSize) {
    // A transfer of no bytes is one zero-length packet; so is the end of a transfer that
    // fills whole packets when the host asked for that.
    const bool zeroPacket =
        transfer.length == 0 || (transfer.addZeroPacket && transfer.length % packetSize == 0);
    const auto done = [&] {
        return transfer.moved == transfer.length && (!zeroPacket || transfer.zeroPacketSent);
    };
    while (!done()) {
        // No credit or no endpoint socket yet: wait for OutCredit or EndpointHello.
        if (state.outCredit == 0 || state.connection < 0) return false;
        // The packets the device side has room for go as one run, which ends at the packet
        // whose byte strikes a fault, so that the fault comes where it would packet by packet.
        PacketRun run;
        bool faultDue = false;
        while (!done() && state.outCredit > 0 && !faultDue) {
            const std::size_t count = std::min(packetSize, transfer.length - transfer.moved);
            // A packet the run cannot take starts the next run.
            if (!run.takes(count)) break;
            run.add(ByteView(transfer.data).subspan(transfer.moved, count));
            --state.outCredit;
            transfer.moved += count;
            // Recording the zero-length packet lets done() hold for a transfer that needs one.
            transfer.zeroPacketSent = transfer.zeroPacketSent || count == 0;
            device.bulkBytes += count;
            device.stats.bytesToDevice += count;
            faultDue = byteFaultDue(device);
        }
        send(state.connection, run.header(Kind::OutPacket, transfer.endpoint), run.payload());
        // True when the fault ended or silenced the transfer; after a signal fault the transfer
        // keeps moving.
        if (faultDue && byteFaults(device, transfer)) return true;
    }
    finish(transfer.key, LIBUSB_TRANSFER_COMPLETED);
    return true;
}

bool Cable::moveIn(AttachedDevice& device, EndpointState& state, Transfer& transfer, std::size_t packetSize) {
    while (!state.waiting.empty()) {
        const ByteView packet = state.waiting.front();
        // A packet larger than the room left (or than the endpoint's size) is babble: the
        // transfer fails and the packet is lost, as on a real bus.
        if (packet.size() > transfer.length - transfer.moved || packet.size() > packetSize) {
            state.waiting.pop();
            finish(transfer.key, LIBUSB_TRANSFER_OVERFLOW);
            return true;
        }
        transfer.data.insert(transfer.data.end(), packet.begin(), packet.end());
        const std::size_t size = packet.size();
        state.waiting.pop();
        transfer.moved += size;
        device.bulkBytes += size;
        device.stats.bytesToHost += size;
        // Byte faults are checked after each packet, so they strike at packet granularity.
        if (byteFaults(device, transfer)) return true;
        // A short packet ends the transfer early. Example: size 512, length 4096 and a 100-byte
        // packet completes with the bytes moved so far.
        if (size < packetSize || transfer.moved == transfer.length) {
            finish(transfer.key, LIBUSB_TRANSFER_COMPLETED);
            return true;
        }
    }
    if (state.connection >= 0) {
        // The host takes packets for every transfer it has queued here, each in turn, as a
        // host controller does with several requests queued on an endpoint.
        const auto packets = [&](const Transfer& queued) -> std::uint64_t {
            const std::size_t left = queued.length - queued.moved;
            return left == 0 ? 1 : (left + packetSize - 1) / packetSize;
        };
        std::uint64_t wanted = packets(transfer);
        for (const TransferKey& key : state.queue)
            if (const auto queued = transfers_.find(key); key != transfer.key && queued != transfers_.end())
                wanted += packets(queued->second);
        // Only the shortfall is granted. Example: 5 wanted, 10 granted and 7 received leaves 3
        // outstanding, so 2 more are sent.
        const std::uint64_t outstanding = state.inGranted - state.inReceived;
        if (wanted > outstanding) {
            send(state.connection, Header{Kind::InCredit, transfer.endpoint, 0, 0,
                                          static_cast<std::int32_t>(wanted - outstanding), 0});
            state.inGranted += wanted - outstanding;
        }
    }
    // Waiting for InPacket messages from the device side.
    return false;
}

// Completion and time.

void Cable::finish(TransferKey key, libusb_transfer_status status) {
    const auto found = transfers_.find(key);
    if (found == transfers_.end()) return;
    // Moved out and erased first, so nothing called from here can finish it a second time.
    Transfer transfer = std::move(found->second);
    transfers_.erase(found);
    // Clearing assembling lets a partly sent OUT transfer that was cancelled stop blocking the
    // connection.
    if (const auto connection = connections_.find(key.first);
        connection != connections_.end() && connection->second.assembling == key)
        connection->second.assembling.reset();
    Clock::time_point due = Clock::now();
    if (const auto device = devices_.find(transfer.device); device != devices_.end()) {
        AttachedDevice& attached = device->second;
        // The key leaves its endpoint queue wherever it sits, along with any control reply still
        // awaited for it.
        if (transfer.endpoint != 0) std::erase(attached.endpoints[transfer.endpoint].queue, key);
        std::erase_if(attached.controlInFlight, [&](const auto& entry) { return entry.second == key; });
        // The Link model sets when the result reaches the host, from the submit time, the bytes
        // including setup, and whether it queued; a pulled device completes at once.
        if (!attached.pulled)
            due = attached.link.carry(transfer.submitted, due, transfer.moved + transfer.setup.size(),
                                      transfer.queued);
    }
    // OUT data goes no further, so its buffer is recycled now; IN data travels with the
    // completion.
    if (!transfer.in) giveBuffer(std::exchange(transfer.data, {}));
    completions_.emplace(due, Completion{key, status, transfer.moved, std::move(transfer.data)});
}

void Cable::deliverDue() {
    const Clock::time_point now = Clock::now();
    while (!completions_.empty() && completions_.begin()->first <= now) {
        Completion completion = std::move(completions_.begin()->second);
        completions_.erase(completions_.begin());
        const auto [connection, tag] = completion.key;
        // Data goes in chunkSize pieces before Complete; with no data only Complete is sent.
        for (std::size_t at = 0; at < completion.data.size(); at += chunkSize)
            send(connection, Header{Kind::TransferData, 0, 0, tag, 0, 0},
                 ByteView(completion.data).subspan(at, std::min(chunkSize, completion.data.size() - at)));
        send(connection, Header{Kind::Complete, 0, 0, tag, static_cast<std::int32_t>(completion.status),
                                static_cast<std::uint32_t>(completion.moved)});
        giveBuffer(std::move(completion.data));
    }
}

Bytes Cable::takeBuffer() {
    // An empty pool hands out an empty vector.
    if (spareBuffers_.empty()) return {};
    Bytes buffer = std::move(spareBuffers_.back());
    spareBuffers_.pop_back();
    return buffer;
}

void Cable::giveBuffer(Bytes buffer) {
    buffer.clear();
    // The pool holds at most 16 buffers and skips ones without capacity.
    if (spareBuffers_.size() < 16 && buffer.capacity() > 0) spareBuffers_.push_back(std::move(buffer));
}

void Cable::expireTimeouts() {
    const Clock::time_point now = Clock::now();
    std::vector<TransferKey> expired;
    for (const auto& [key, transfer] : transfers_)
        if (transfer.deadline <= now) expired.push_back(key);
    if (expired.empty()) return;
    // The bytes moved so far stay moved: the host gets them with the time-out.
    for (const TransferKey& key : expired)
        end(key, LIBUSB_TRANSFER_TIMED_OUT);
}

Clock::time_point Cable::nextWake() const {
    // The earliest of the next completion and every transfer deadline; max means nothing is
    // pending.
    Clock::time_point wake = completions_.empty() ? Clock::time_point::max() : completions_.begin()->first;
    for (const auto& [key, transfer] : transfers_)
        wake = std::min(wake, transfer.deadline);
    return wake;
}

// Device side.

void Cable::attach(int id, Connection& from, const Message& message) {
    auto declaration = decodeDeclaration(message.payload);
    // extra carries the device number. A bad declaration, number 0 or a number held by a plugged
    // device closes the connection.
    const std::uint32_t number = message.header.extra;
    const auto existing = devices_.find(number);
    if (!declaration || number == 0 || (existing != devices_.end() && !existing->second.pulled)) {
        drop(id);
        return;
    }
    // A pulled device under the same number is replaced, and its stats go with it.
    if (existing != devices_.end()) devices_.erase(existing);
    AttachedDevice& device = devices_[number];
    device.id = number;
    device.declaration = std::move(*declaration);
    device.control = id;
    device.link = Link(options_.link);
    // A Linux host configures a new device with its first configuration at once.
    if (!device.declaration.configurations.empty() && device.declaration.configurations[0].size() >= 9)
        device.configuration = device.declaration.configurations[0][5];
    for (const auto& [address, shape] : device.declaredEndpoints())
        device.endpoints[address];
    from.role = Role::DeviceControl;
    from.device = number;
    // The device side hears Attached, then Bind, then Enable, in this order.
    send(id, Header{Kind::Attached, 0, 0, 0, static_cast<std::int32_t>(number), 0});
    send(id, Header{Kind::Event, 0, 0, 0, static_cast<std::int32_t>(Event::Bind), 0});
    send(id, Header{Kind::Event, 0, 0, 0, static_cast<std::int32_t>(Event::Enable), 0});
    checkReady();
}

void Cable::deviceMessage(int id, Connection& from, const Message& message) {
    const Header& header = message.header;
    if (header.kind == Kind::EndpointHello) {
        const auto found = devices_.find(static_cast<std::uint32_t>(header.value));
        // EndpointHello is accepted only from a New connection, for a plugged device and a
        // declared endpoint; anything else closes the connection.
        if (from.role != Role::New || found == devices_.end() || found->second.pulled ||
            !found->second.endpoints.contains(header.endpoint)) {
            drop(id);
            return;
        }
        from.role = Role::DeviceEndpoint;
        from.device = found->first;
        from.endpoint = header.endpoint;
        found->second.endpoints[header.endpoint].connection = id;
        checkReady();
        // Pumped at once: transfers may already wait for this socket.
        pump(found->second, header.endpoint);
        return;
    }
    AttachedDevice* device = deviceFor(from);
    if (!device) return;
    switch (header.kind) {
    case Kind::OutCredit:
        // Credit of zero or less is ignored.
        if (from.role != Role::DeviceEndpoint || header.value <= 0) break;
        device->endpoints[from.endpoint].outCredit += static_cast<std::uint64_t>(header.value);
        pump(*device, from.endpoint);
        break;
    case Kind::InPacket: {
        if (from.role != Role::DeviceEndpoint) break;
        EndpointState& state = device->endpoints[from.endpoint];
        // A message the waiting queue refuses is ignored, and its packets are not counted as
        // received.
        if (!state.waiting.push(message)) break;
        state.inReceived += packetsIn(header);
        pump(*device, from.endpoint);
        break;
    }
    case Kind::ControlReply: {
        // A reply whose tag is not in flight, for example one arriving after its transfer timed
        // out, is ignored.
        const auto pending = device->controlInFlight.find(header.tag);
        if (pending == device->controlInFlight.end()) break;
        const TransferKey key = pending->second;
        device->controlInFlight.erase(pending);
        const auto transfer = transfers_.find(key);
        if (transfer == transfers_.end()) break;
        // A non-zero value from the device side means the request stalled.
        if (header.value != 0) {
            finish(key, LIBUSB_TRANSFER_STALL);
            break;
        }
        Transfer& answered = transfer->second;
        if (answered.in) {
            // An IN reply longer than the host asked for is cut to the requested length.
            answered.data.assign(message.payload.begin(),
                                 message.payload.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                               message.payload.size(), answered.length)));
            answered.moved = answered.data.size();
        } else {
            // A successful OUT control transfer counts all of its bytes as moved.
            answered.moved = answered.length;
        }
        finish(key, LIBUSB_TRANSFER_COMPLETED);
        break;
    }
    default:
        break;
    }
}

void Cable::pull(std::uint32_t number) {
    const auto found = devices_.find(number);
    // A device already pulled stays as it is; its record is kept for the stats.
    if (found == devices_.end() || found->second.pulled) return;
    AttachedDevice& device = found->second;
    // Set first, so dropping the control socket below, whose branch calls pull again, returns at
    // once.
    device.pulled = true;
    std::vector<TransferKey> stranded;
    for (const auto& [key, transfer] : transfers_)
        if (transfer.device == number) stranded.push_back(key);
    // With pulled set, finish completes these at once rather than after link time.
    for (const TransferKey& key : stranded)
        finish(key, LIBUSB_TRANSFER_NO_DEVICE);
    device.claims.clear();
    // The device side learns it the way a gadget does: its sockets go dead.
    std::vector<int> sides{device.control};
    for (auto& [address, state] : device.endpoints)
        sides.push_back(state.connection);
    // Sockets are cleared before the drops, so nothing still refers to a closed descriptor.
    device.control = -1;
    for (auto& [address, state] : device.endpoints)
        state.connection = -1;
    for (int side : sides)
        if (side >= 0) drop(side);
}

void Cable::checkReady() {
    // Written once, and only when a ready file was asked for.
    if (ready_ || options_.readyFile.empty()) return;
    unsigned plugged = 0;
    for (const auto& [number, device] : devices_) {
        if (device.pulled) continue;
        for (const auto& [address, shape] : device.activeEndpoints())
            if (device.endpoints.at(address).connection < 0) return;
        ++plugged;
    }
    // At least expectedPhones devices must also be plugged.
    if (plugged < options_.expectedPhones) return;
    std::ofstream(options_.readyFile) << "ready\n";
    ready_ = true;
}

void Cable::writeTransferLog() const {
    if (options_.transferLog.empty()) return;
    std::ofstream log(options_.transferLog);
    for (const auto& entry : logged_) {
        // One line per transfer: phone, transfer number, direction, length, then the logged head
        // in hex.
        log << entry.phone << ' ' << entry.number << ' ' << (entry.in ? "in" : "out") << ' ' << entry.length
            << ' ';
        for (const auto byte : entry.head) {
            constexpr const char* digits = "0123456789abcdef";
            // Two lowercase hex digits per byte, high nibble first.
            log << digits[byte >> 4] << digits[byte & 0xF];
        }
        log << '\n';
    }
}

void Cable::writeStats() const {
    if (options_.statsFile.empty()) return;
    nlohmann::json phones = nlohmann::json::array();
    for (const auto& [number, device] : devices_) {
        const DeviceStats& stats = device.stats;
        const Link& link = device.link;
        // Pulled devices are listed too, flagged by the pulled field.
        phones.push_back({{"phone", number},
                          {"opens", stats.opens},
                          {"setConfiguration", stats.setConfiguration},
                          {"claims", stats.claims},
                          {"releases", stats.releases},
                          {"setAltSetting", stats.setAltSetting},
                          {"clearHalt", stats.clearHalt},
                          {"resets", stats.resets},
                          {"controlTransfers", stats.controlTransfers},
                          {"transfers", stats.transfers},
                          {"bytesToDevice", stats.bytesToDevice},
                          {"bytesToHost", stats.bytesToHost},
                          {"linkSeconds", seconds(link.charged())},
                          {"floorSeconds", seconds(link.floor())},
                          {"queuedTransfers", link.queuedTransfers()},
                          {"pulled", device.pulled}});
    }
    // The link settings every device starts from.
    nlohmann::json link = {{"bytesPerSecond", options_.link.bytesPerSecond()},
                           {"latencySeconds", seconds(options_.link.latency())}};
    // Pretty-printed with an indent of 2, replacing any earlier file.
    std::ofstream(options_.statsFile) << nlohmann::json{{"link", link}, {"phones", phones}}.dump(2) << '\n';
}

} // namespace pylune::rig
