/*
 * Plugs one emulated device into the cable over Unix sequenced-packet sockets and passes traffic
 * between the cable and a DeviceFunction. The constructor attaches on a control socket, sending
 * the encoded declaration and waiting for Attached, whose value identifies the device. It then
 * opens one socket per endpoint, introduces it with that identity, and gives each OUT endpoint an
 * initial window. run polls the signal, control and endpoint sockets and hands messages to take.
 * take answers setup requests, feeds OUT packets to the function and sends credit back, and has
 * produce send IN packets while the host's credit in credit_ lasts.
 */
#include "device/DeviceSide.h"

#include "device/DeclarationFile.h"
#include "wire/PacketRun.h"

#include <csignal>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace pylune::rig {

namespace {

// OUT packets the device side lets the cable send ahead: the function takes every packet at
// once, so this only bounds what waits in the socket.
constexpr std::int32_t outWindow = 64;

// Throws rather than returning -1, and the path must fit sun_path with its terminator.
int connectTo(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long: " + path);
    std::strcpy(address.sun_path, path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::system_error(errno, std::generic_category(), path);
    return fd;
}

} // namespace

DeviceSide::DeviceSide(const std::string& cableSocket, unsigned port, const DeviceDeclaration& declaration,
                       DeviceFunction& function)
    : function_(function) {
    control_ = connectTo(cableSocket);
    Message reply;
    // The port goes in the header's last field; the Attached reply's value is the device's
    // identity, which every endpoint hello repeats.
    if (!sendMessage(control_, Header{Kind::Attach, 0, 0, 0, 0, port}, encode(declaration)) ||
        receiveMessage(control_, reply) != Received::Message || reply.header.kind != Kind::Attached)
        throw std::runtime_error("the cable refused the device");
    const auto device = reply.header.value;
    for (std::uint8_t address : endpointAddresses(declaration)) {
        const int fd = connectTo(cableSocket);
        endpoints_[address] = fd;
        if (!sendMessage(fd, Header{Kind::EndpointHello, address, 0, 0, device, 0}))
            throw std::runtime_error("the cable refused an endpoint");
        // Only OUT endpoints (bit 7 clear) get credit now; IN endpoints wait for the host's
        // InCredit.
        if (!(address & 0x80)) sendMessage(fd, Header{Kind::OutCredit, address, 0, 0, outWindow, 0});
    }
}

DeviceSide::~DeviceSide() {
    for (const auto& [address, fd] : endpoints_)
        ::close(fd);
    if (control_ >= 0) ::close(control_);
}

void DeviceSide::produce(std::uint8_t endpoint) {
    // operator[] creates a zero entry on first use, which also makes this endpoint part of the
    // loop in take's OutPacket case.
    std::uint64_t& credit = credit_[endpoint];
    // What the function has ready goes in runs, as far as the host's credit reaches.
    PacketRun run;
    const int fd = endpoints_.at(endpoint);
    // Each packet spends one credit, and the loop stops early when the function has nothing ready,
    // leaving the rest of the credit for later. Packets are batched into a run until one no longer
    // fits; that run is then sent and a new one started.
    for (; credit > 0; --credit) {
        auto packet = function_.nextPacket(endpoint);
        if (!packet) break;
        if (!run.takes(packet->size())) {
            run.send(fd, Kind::InPacket, endpoint);
            run = PacketRun();
        }
        run.add(*packet);
    }
    if (!run.empty()) run.send(fd, Kind::InPacket, endpoint);
}

void DeviceSide::take(std::uint8_t address, int fd, const Message& message) {
    const Header& header = message.header;
    switch (header.kind) {
    case Kind::Setup: {
        // The payload is the 8-byte setup packet followed by any OUT data stage; a shorter payload
        // is stalled. The reply echoes the tag, with 0 for an answer and -1 for a stall.
        const ByteView payload(message.payload);
        const auto answer =
            payload.size() >= 8 ? function_.control(payload.first(8), payload.subspan(8)) : std::nullopt;
        sendMessage(control_, Header{Kind::ControlReply, 0, 0, header.tag, answer ? 0 : -1, 0},
                    answer ? ByteView(*answer) : ByteView{});
        break;
    }
    case Kind::OutPacket: {
        PacketQueue packets;
        // When the queue refuses the message, nothing reaches the function and no credit goes
        // back.
        if (!packets.push(message)) break;
        const auto count = static_cast<std::int32_t>(packets.size());
        for (; !packets.empty(); packets.pop())
            function_.receivePacket(address, packets.front());
        // Returning exactly as many credits as packets consumed keeps the cable's window at
        // outWindow.
        sendMessage(fd, Header{Kind::OutCredit, address, 0, 0, count, 0});
        // Taking OUT data may give the function IN data (a loopback's echoes), so every endpoint
        // with credit is offered the chance to send.
        for (const auto& [endpoint, credit] : credit_)
            produce(endpoint);
        break;
    }
    case Kind::InCredit:
        // Non-positive credit adds nothing, but produce still runs.
        if (header.value > 0) credit_[address] += static_cast<std::uint64_t>(header.value);
        produce(address);
        break;
    case Kind::Event:
        // What the endpoint sockets hear of a reset is for FunctionFS's blocked calls.
        if (address != 0) break;
        if (header.value == static_cast<std::int32_t>(Event::Reset)) function_.reset();
        if (header.value == static_cast<std::int32_t>(Event::Halted)) function_.halted(header.endpoint, true);
        if (header.value == static_cast<std::int32_t>(Event::HaltCleared))
            function_.halted(header.endpoint, false);
        break;
    default:
        break;
    }
}

// IN sockets carry no OUT packets, so they are skipped. Each OUT socket is read without blocking
// until it is empty.
bool DeviceSide::catchUp() {
    for (const auto& [address, fd] : endpoints_) {
        if (address & 0x80) continue;
        for (;;) {
            Message message;
            const Received result = receiveMessage(fd, message, MSG_DONTWAIT);
            if (result == Received::WouldBlock) break;
            if (result == Received::Closed) return false;
            take(address, fd, message);
        }
    }
    return true;
}

void DeviceSide::run() {
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGTERM);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGHUP);
    const int signals = ::signalfd(-1, &stopping, SFD_CLOEXEC);
    std::vector<pollfd> fds{{signals, POLLIN, 0}, {control_, POLLIN, 0}};
    // Parallel to fds from index 1: the control socket maps to address 0, then the endpoints
    // follow in map order, so fds[i] belongs to addresses[i - 1].
    std::vector<std::uint8_t> addresses{0};
    for (const auto& [address, fd] : endpoints_) {
        fds.push_back({fd, POLLIN, 0});
        addresses.push_back(address);
    }
    Message message; // one for all, so that its payload's room serves every message
    for (bool running = true; running;) {
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
        // Any readiness on the signal fd ends the loop; the signal itself is not read.
        if (fds[0].revents) break;
        for (std::size_t i = 1; running && i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            const Received result = receiveMessage(fds[i].fd, message, MSG_DONTWAIT);
            if (result == Received::WouldBlock) continue;
            if (result == Received::Closed) {
                running = false; // unplugged
                break;
            }
            const std::uint8_t address = addresses[i - 1];
            // The host sent what waits on the data sockets before this control message: the
            // device takes it first, as a device's endpoint takes it off the bus first.
            if (address == 0 && !catchUp()) {
                running = false;
                break;
            }
            take(address, fds[i].fd, message);
        }
    }
    ::close(signals);
}

} // namespace pylune::rig
