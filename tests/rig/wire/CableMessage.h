#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <sys/socket.h>
#include <sys/uio.h>
#include <vector>

// The messages that travel over the cable's SOCK_SEQPACKET sockets. Every message is one
// record: a fixed header and a payload. The header always comes first, so a zero-length USB
// packet is still a message of its own (a record with no payload), never an empty read.
namespace pylune::rig {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

enum class Kind : std::uint16_t {
    // Host (the stand-in libusb) to cable.
    List = 1,         // reply: one DeviceRecord per attached device, then ListEnd
    Open,             // value = device id; reply: Reply
    GetConfiguration, // reply value = the current configuration value
    SetConfiguration, // value = configuration value
    ClaimInterface,   // value = interface number
    ReleaseInterface, // value = interface number
    SetAltSetting,    // value = interface number, extra = alternate setting
    ClearHalt,        // endpoint
    ResetDevice,
    Submit,     // endpoint, flags = TransferFlag…, value = length, extra = time-out in ms;
                // payload: the OUT data (control: the 8-byte setup, then OUT data)
    SubmitMore, // payload: the rest of a Submit's OUT data, in order
    Cancel,     // tag = the transfer's tag
    // Cable to host.
    DeviceRecord, // payload: a DeviceRecord
    ListEnd,
    Reply,        // value = a libusb code (0 or a negative error)
    TransferData, // payload: the next piece of an IN transfer's data
    Complete,     // value = libusb_transfer_status, extra = bytes moved
    Signal,       // value = a signal the program raises at once (a fault of the plan)
    // Device side to cable.
    Attach,        // payload: a DeviceDeclaration; reply: Attached (value = device id)
    EndpointHello, // value = device id, endpoint = its address
    InPacket,      // payload: one packet for the host (empty: a zero-length packet)
    OutCredit,     // value = how many more OUT packets the device side will take now
    ControlReply,  // tag = the Setup's tag, value = 0 or -1 (stall); payload: IN data
    // Cable to device side.
    Attached,
    Event,     // value = an Event
    OutPacket, // payload: one packet from the host
    InCredit,  // value = how many more IN packets the host will take now
    Setup,     // tag; payload: the 8-byte setup, then OUT data
};

// Bits of a Submit's flags.
enum TransferFlag : std::uint8_t {
    TypeMask = 0x03,      // libusb_transfer_type: 0 control, 2 bulk, 3 interrupt
    AddZeroPacket = 0x04, // end an OUT transfer that fills whole packets with a zero-length one
};

// Events for the device side, numbered as FunctionFS numbers them; from 100 on they are the
// rig's own, what a device's controller knows without FunctionFS telling a function in these
// words: a bus reset (also sent on each endpoint socket, after which the endpoint's earlier
// packets are void), and an endpoint halted or cleared (its address in the header).
enum class Event : std::int32_t {
    Bind = 0,
    Unbind = 1,
    Enable = 2,
    Disable = 3,
    Suspend = 5,
    Resume = 6,
    Reset = 100,
    Halted = 101,
    HaltCleared = 102,
};

struct Header {
    Kind kind{};
    std::uint8_t endpoint = 0;
    std::uint8_t flags = 0;
    std::uint32_t tag = 0;
    std::int32_t value = 0;
    std::uint32_t extra = 0;
};
static_assert(sizeof(Header) == 16);

struct Message {
    Header header;
    Bytes payload;
};

// Payload bytes per message: transfers larger than this travel as several messages.
inline constexpr std::size_t chunkSize = 64 * 1024;
inline constexpr std::size_t largestMessage = sizeof(Header) + chunkSize + 64;

// Sends one message; false when the peer is gone. Never raises SIGPIPE.
inline bool sendMessage(int fd, const Header& header, ByteView payload = {}) {
    iovec parts[2] = {{const_cast<Header*>(&header), sizeof header},
                      {const_cast<std::uint8_t*>(payload.data()), payload.size()}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = payload.empty() ? 1 : 2;
    for (;;) {
        const ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (sent >= 0) return static_cast<std::size_t>(sent) == sizeof header + payload.size();
        if (errno != EINTR) return false;
    }
}

enum class Received { Message, Closed, WouldBlock };

// Receives one message into `out`. `flags` may add MSG_DONTWAIT.
inline Received receiveMessage(int fd, Message& out, int flags = 0) {
    std::uint8_t buffer[largestMessage];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, flags);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Received::WouldBlock;
        if (got < static_cast<ssize_t>(sizeof(Header))) return Received::Closed;
        std::memcpy(&out.header, buffer, sizeof(Header));
        out.payload.assign(buffer + sizeof(Header), buffer + got);
        return Received::Message;
    }
}

} // namespace pylune::rig
