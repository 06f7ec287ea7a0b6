// Preloaded into umtp-responder: its FunctionFS endpoint files (PYLUNE_FFS_FOLDER/ep0, ep1, …)
// become sockets to the cable's device side (PYLUNE_USB_DEVICE), with FunctionFS's own
// read and write semantics on top, so it runs with no gadget driver and no root.
#include "ffs/GadgetDescriptors.h"
#include "wire/PacketRun.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/usb/functionfs.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/msg.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace pylune::rig {
namespace {

template <typename Function>
Function* real(const char* name) {
    return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

using OpenFunction = int(const char*, int, ...);
using ReadFunction = ssize_t(int, void*, size_t);
using WriteFunction = ssize_t(int, const void*, size_t);
using CloseFunction = int(int);
using IoctlFunction = int(int, unsigned long, ...);

struct PendingSetup {
    std::uint32_t tag;
    bool in;
    std::uint16_t length;
    Bytes data; // the host's OUT data stage
};

// One opened endpoint file.
struct EndpointFile {
    int fd = -1;
    unsigned number = 0;
    std::mutex io;
    // ep0
    Bytes descriptors;
    bool attached = false;
    bool unbound = false;
    std::optional<PendingSetup> setup;
    // data endpoints
    std::uint8_t address = 0;
    std::size_t packetSize = 512;
    Bytes leftover;             // OUT bytes of a transfer beyond what the last read took
    PacketQueue pending;        // OUT packets of a run beyond the transfer a read took
    std::uint64_t granted = 0;  // OUT packets allowed so far
    std::uint64_t received = 0; // OUT packets taken so far
    std::uint64_t credit = 0;   // IN packets the host will take now
    int resetsSeen = 0;         // bus resets whose mark this endpoint's socket has delivered
};

struct Gadget {
    std::mutex lock;
    std::map<int, std::shared_ptr<EndpointFile>> files;
    std::optional<GadgetFunction> function;
    std::uint32_t device = 0;
    // A bus reset disables the function until the host configures it again: its endpoint
    // calls fail with ESHUTDOWN meanwhile, as FunctionFS's do.
    std::atomic<int> resets{0};
    std::atomic<bool> enabled{true};
};

Gadget& gadget() {
    static Gadget* instance = new Gadget; // never destroyed: used until the process's last call
    return *instance;
}

std::shared_ptr<EndpointFile> fileFor(int fd) {
    Gadget& state = gadget();
    std::lock_guard lock(state.lock);
    const auto found = state.files.find(fd);
    return found == state.files.end() ? nullptr : found->second;
}

std::optional<unsigned> endpointNumber(const char* path) {
    const char* folder = std::getenv("PYLUNE_FFS_FOLDER");
    if (!folder || !path) return std::nullopt;
    const std::string prefix = std::string(folder) + "/ep";
    if (std::strncmp(path, prefix.c_str(), prefix.size()) != 0) return std::nullopt;
    const char* digits = path + prefix.size();
    if (!*digits || std::strspn(digits, "0123456789") != std::strlen(digits)) return std::nullopt;
    return static_cast<unsigned>(std::strtoul(digits, nullptr, 10));
}

std::string environment(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

GadgetIdentity identity() {
    GadgetIdentity out;
    const auto hex = [](const char* name, std::uint16_t fallback) {
        const char* value = std::getenv(name);
        return value && *value ? static_cast<std::uint16_t>(std::strtoul(value, nullptr, 16)) : fallback;
    };
    out.vendor = hex("PYLUNE_GADGET_VENDOR", out.vendor);
    out.product = hex("PYLUNE_GADGET_PRODUCT", out.product);
    out.manufacturer = environment("PYLUNE_GADGET_MANUFACTURER", out.manufacturer.c_str());
    out.productName = environment("PYLUNE_GADGET_PRODUCT_NAME", out.productName.c_str());
    out.serial = environment("PYLUNE_GADGET_SERIAL", out.serial.c_str());
    out.superSpeed = environment("PYLUNE_GADGET_SPEED", "high") == "super";
    return out;
}

int fail(int error) {
    errno = error;
    return -1;
}

int connectDeviceSide() {
    const std::string path = environment("PYLUNE_USB_DEVICE", "");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) return fail(ENOENT);
    std::strcpy(address.sun_path, path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        real<CloseFunction>("close")(fd);
        return fail(ENOENT);
    }
    return fd;
}

int openEndpoint(unsigned number) {
    Gadget& state = gadget();
    auto file = std::make_shared<EndpointFile>();
    file->number = number;
    if (number > 0) {
        std::lock_guard lock(state.lock);
        // Endpoint files appear once the function's descriptors are in, as in FunctionFS.
        if (!state.function || number > state.function->endpoints.size()) return fail(ENOENT);
        file->address = state.function->endpoints[number - 1];
        file->packetSize = std::max<std::size_t>(state.function->packetSizes[number - 1], 1);
    }
    file->fd = connectDeviceSide();
    if (file->fd < 0) return -1;
    if (number > 0 && !sendMessage(file->fd, Header{Kind::EndpointHello, file->address, 0, 0,
                                                    static_cast<std::int32_t>(state.device), 0})) {
        real<CloseFunction>("close")(file->fd);
        return fail(ENODEV);
    }
    std::lock_guard lock(state.lock);
    state.files[file->fd] = file;
    return file->fd;
}

// ep0: first the descriptors, then the strings (which plug the device in), then the data
// stage of a setup request.
ssize_t writeControl(EndpointFile& file, const std::uint8_t* data, std::size_t size) {
    if (file.descriptors.empty()) {
        file.descriptors.assign(data, data + size);
        return static_cast<ssize_t>(size);
    }
    if (!file.attached) {
        auto function = buildGadget(file.descriptors, Bytes(data, data + size), identity());
        if (!function) return fail(EINVAL);
        const auto port = static_cast<std::uint32_t>(
            std::strtoul(environment("PYLUNE_PHONE_PORT", "1").c_str(), nullptr, 10));
        Message reply;
        if (!sendMessage(file.fd, Header{Kind::Attach, 0, 0, 0, 0, port}, encode(function->declaration)) ||
            receiveMessage(file.fd, reply) != Received::Message || reply.header.kind != Kind::Attached)
            return fail(ENODEV);
        Gadget& state = gadget();
        std::lock_guard lock(state.lock);
        state.function = std::move(function);
        state.device = static_cast<std::uint32_t>(reply.header.value);
        file.attached = true;
        return static_cast<ssize_t>(size);
    }
    if (!file.setup) return fail(EBUSY);
    const PendingSetup setup = std::move(*file.setup);
    file.setup.reset();
    if (!setup.in) { // writing during an OUT request stalls it
        sendMessage(file.fd, Header{Kind::ControlReply, 0, 0, setup.tag, -1, 0});
        return fail(EL2HLT);
    }
    const std::size_t count = std::min<std::size_t>(size, setup.length);
    sendMessage(file.fd, Header{Kind::ControlReply, 0, 0, setup.tag, 0, 0}, ByteView(data, count));
    return static_cast<ssize_t>(size);
}

// One event record; false when no message is waiting (with `wait` false).
bool nextEvent(EndpointFile& file, usb_functionfs_event& event, bool wait) {
    for (;;) {
        Message message;
        const Received result = receiveMessage(file.fd, message, wait ? 0 : MSG_DONTWAIT);
        if (result == Received::WouldBlock) return false;
        std::memset(&event, 0, sizeof event);
        if (result == Received::Closed) {
            if (file.unbound) { // nothing more will ever come; park until the rig ends us
                for (;;)
                    ::pause();
            }
            file.unbound = true;
            event.type = FUNCTIONFS_UNBIND;
            return true;
        }
        if (message.header.kind == Kind::Event &&
            message.header.value == static_cast<std::int32_t>(Event::Reset)) {
            // A function hears of a bus reset as its disabling (and then of the host's new
            // configuration as its enabling).
            Gadget& state = gadget();
            state.enabled = false;
            ++state.resets;
            event.type = FUNCTIONFS_DISABLE;
            return true;
        }
        // Events from 100 on are the rig's own, which FunctionFS does not pass on.
        if (message.header.kind == Kind::Event && message.header.value < 100) {
            event.type = static_cast<std::uint8_t>(message.header.value);
            if (event.type == FUNCTIONFS_ENABLE) gadget().enabled = true;
            return true;
        }
        if (message.header.kind == Kind::Setup && message.payload.size() >= 8) {
            std::memcpy(&event.u.setup, message.payload.data(), 8);
            event.type = FUNCTIONFS_SETUP;
            file.setup =
                PendingSetup{message.header.tag, (message.payload[0] & 0x80) != 0,
                             static_cast<std::uint16_t>(message.payload[6] | (message.payload[7] << 8)),
                             Bytes(message.payload.begin() + 8, message.payload.end())};
            return true;
        }
    }
}

ssize_t readControl(EndpointFile& file, std::uint8_t* data, std::size_t size) {
    if (file.setup) {
        const PendingSetup setup = std::move(*file.setup);
        file.setup.reset();
        if (setup.in) { // reading during an IN request stalls it
            sendMessage(file.fd, Header{Kind::ControlReply, 0, 0, setup.tag, -1, 0});
            return fail(EL2HLT);
        }
        const std::size_t count = std::min(size, setup.data.size());
        std::memcpy(data, setup.data.data(), count);
        sendMessage(file.fd, Header{Kind::ControlReply, 0, 0, setup.tag, 0, 0});
        return static_cast<ssize_t>(count);
    }
    if (size < sizeof(usb_functionfs_event)) return fail(EINVAL);
    std::size_t filled = 0;
    usb_functionfs_event event;
    for (bool wait = true; filled + sizeof event <= size && !file.setup && nextEvent(file, event, wait);
         wait = false) {
        std::memcpy(data + filled, &event, sizeof event);
        filled += sizeof event;
    }
    return static_cast<ssize_t>(filled);
}

enum class Wait { Message, Closed, Interrupted, Reset };

// The next message on a data endpoint's socket. Like a FunctionFS call, the wait ends with
// EINTR when a signal arrives (umtp-responder interrupts its transfer thread so on a
// cancellation), and with the mark of a bus reset.
Wait waitMessage(EndpointFile& file, Message& message) {
    for (;;) {
        pollfd watch{file.fd, POLLIN, 0};
        if (::poll(&watch, 1, -1) < 0) {
            if (errno == EINTR) return Wait::Interrupted;
            continue;
        }
        const Received got = receiveMessage(file.fd, message, MSG_DONTWAIT);
        if (got == Received::WouldBlock) continue;
        if (got == Received::Closed) return Wait::Closed;
        if (message.header.kind == Kind::Event &&
            message.header.value == static_cast<std::int32_t>(Event::Reset)) {
            ++file.resetsSeen;
            file.leftover.clear();
            file.pending.clear();
            return Wait::Reset;
        }
        return Wait::Message;
    }
}

void count(EndpointFile& file, const Message& message) {
    if (message.header.kind == Kind::OutPacket) file.received += packetsIn(message.header);
    if (message.header.kind == Kind::InCredit && message.header.value > 0)
        file.credit += static_cast<std::uint64_t>(message.header.value);
}

// Whether the endpoint can be used: the function is enabled, and packets from before the
// last bus reset are gone (counted, so the cable's credit stays right).
bool usable(EndpointFile& file) {
    const Gadget& state = gadget();
    if (!state.enabled) return false;
    while (file.resetsSeen < state.resets) {
        Message message;
        const Wait wait = waitMessage(file, message);
        if (wait == Wait::Closed || wait == Wait::Interrupted) return false;
        if (wait == Wait::Message) count(file, message);
    }
    return true;
}

// A read on an OUT endpoint is one USB transfer: packets until the buffer is full or a
// short packet ends it. Bytes of the last packet beyond the buffer wait for the next read.
ssize_t readOut(EndpointFile& file, std::uint8_t* data, std::size_t size) {
    if (!usable(file)) return fail(ESHUTDOWN);
    if (!file.leftover.empty()) {
        const std::size_t count = std::min(size, file.leftover.size());
        std::memcpy(data, file.leftover.data(), count);
        file.leftover.erase(file.leftover.begin(),
                            file.leftover.begin() + static_cast<std::ptrdiff_t>(count));
        return static_cast<ssize_t>(count);
    }
    const std::uint64_t wanted = std::max<std::uint64_t>(1, (size + file.packetSize - 1) / file.packetSize);
    const std::uint64_t outstanding = file.granted - file.received;
    if (wanted > outstanding) {
        if (!sendMessage(file.fd, Header{Kind::OutCredit, file.address, 0, 0,
                                         static_cast<std::int32_t>(wanted - outstanding), 0}))
            return fail(ESHUTDOWN);
        file.granted += wanted - outstanding;
    }
    Bytes transfer;
    for (std::uint64_t packets = 0; packets < wanted;) {
        if (file.pending.empty()) {
            Message message;
            const Wait wait = waitMessage(file, message);
            if (wait == Wait::Interrupted) return fail(EINTR);
            if (wait == Wait::Reset) return fail(ESHUTDOWN);
            if (wait == Wait::Closed) {
                if (transfer.empty()) return fail(ESHUTDOWN);
                break;
            }
            if (message.header.kind != Kind::OutPacket) continue;
            count(file, message);
            file.pending.push(std::move(message));
            continue;
        }
        const ByteView packet = file.pending.front();
        transfer.insert(transfer.end(), packet.begin(), packet.end());
        const bool shortPacket = packet.size() < file.packetSize;
        file.pending.pop();
        ++packets;
        if (shortPacket) break;
    }
    const std::size_t count = std::min(size, transfer.size());
    std::memcpy(data, transfer.data(), count);
    file.leftover.assign(transfer.begin() + static_cast<std::ptrdiff_t>(count), transfer.end());
    return static_cast<ssize_t>(count);
}

// A write on an IN endpoint is one USB transfer, cut into packets as the host takes them;
// an empty write is a zero-length packet.
ssize_t writeIn(EndpointFile& file, const std::uint8_t* data, std::size_t size) {
    if (!usable(file)) return fail(ESHUTDOWN);
    std::size_t sent = 0;
    do {
        while (file.credit == 0) {
            Message message;
            const Wait wait = waitMessage(file, message);
            if (wait == Wait::Interrupted) return fail(EINTR);
            if (wait != Wait::Message) return fail(ESHUTDOWN);
            count(file, message);
        }
        // As many packets as the host will take go as one run.
        PacketRun run;
        do {
            const std::size_t count = std::min(file.packetSize, size - sent);
            if (!run.takes(count)) break;
            run.add(ByteView(data + sent, count));
            --file.credit;
            sent += count;
        } while (sent < size && file.credit > 0);
        if (!run.send(file.fd, Kind::InPacket, file.address)) return fail(ESHUTDOWN);
    } while (sent < size);
    return static_cast<ssize_t>(size);
}

int openFile(const char* function, const char* path, int flags, va_list arguments) {
    if (const auto number = endpointNumber(path)) return openEndpoint(*number);
    const auto mode = static_cast<mode_t>((flags & (O_CREAT | O_TMPFILE)) ? va_arg(arguments, int) : 0);
    return real<OpenFunction>(function)(path, flags, mode);
}

bool isIn(const EndpointFile& file) {
    return (file.address & 0x80) != 0;
}

[[gnu::constructor]] void followParent() {
    // umtp-responder is the rig's child: it must not outlive whoever started it.
    if (std::getenv("PYLUNE_FFS_FOLDER")) ::prctl(PR_SET_PDEATHSIG, SIGTERM);
}

} // namespace
} // namespace pylune::rig

using namespace pylune::rig;

extern "C" {

[[gnu::visibility("default")]] int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int fd = openFile("open", path, flags, arguments);
    va_end(arguments);
    return fd;
}

[[gnu::visibility("default")]] int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int fd = openFile("open64", path, flags, arguments);
    va_end(arguments);
    return fd;
}

[[gnu::visibility("default")]] ssize_t read(int fd, void* buffer, size_t size) {
    const auto file = fileFor(fd);
    if (!file) return real<ReadFunction>("read")(fd, buffer, size);
    std::lock_guard io(file->io);
    auto* data = static_cast<std::uint8_t*>(buffer);
    if (file->number == 0) return readControl(*file, data, size);
    return isIn(*file) ? fail(EINVAL) : readOut(*file, data, size);
}

[[gnu::visibility("default")]] ssize_t write(int fd, const void* buffer, size_t size) {
    const auto file = fileFor(fd);
    if (!file) return real<WriteFunction>("write")(fd, buffer, size);
    std::lock_guard io(file->io);
    const auto* data = static_cast<const std::uint8_t*>(buffer);
    if (file->number == 0) return writeControl(*file, data, size);
    return isIn(*file) ? writeIn(*file, data, size) : fail(EINVAL);
}

[[gnu::visibility("default")]] int close(int fd) {
    {
        Gadget& state = gadget();
        std::lock_guard lock(state.lock);
        state.files.erase(fd);
    }
    return real<CloseFunction>("close")(fd);
}

// umtp-responder listens for commands on a System V message queue named after its program
// path, which would outlive it and be shared by every instance on the machine. Each one gets
// a queue of its own that nobody writes to and that vanishes with it.
[[gnu::visibility("default")]] int msgget(key_t, int) {
    return 0;
}

[[gnu::visibility("default")]] ssize_t msgrcv(int, void*, size_t, long, int flags) {
    if (flags & IPC_NOWAIT) return fail(ENOMSG);
    for (;;)
        ::pause(); // a cancellation point: the responder's thread ends here when it stops
}

[[gnu::visibility("default")]] int msgsnd(int, const void*, size_t, int) {
    return 0;
}

[[gnu::visibility("default")]] int msgctl(int, int, struct msqid_ds*) {
    return 0;
}

[[gnu::visibility("default")]] int ioctl(int fd, unsigned long request, ...) {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    // FIFO status, flush and clear-halt have nothing to do on a cable: no FIFO, no halt.
    if (fileFor(fd)) return 0;
    return real<IoctlFunction>("ioctl")(fd, request, argument);
}

} // extern "C"
