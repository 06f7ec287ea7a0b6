#pragma once

#include "cable/AttachedDevice.h"
#include "cable/FaultPlan.h"
#include "cable/LinkModel.h"
#include "cable/Transfer.h"

#include <filesystem>
#include <libusb-1.0/libusb.h>
#include <map>
#include <optional>
#include <string>

namespace pylune::rig {

// The virtual USB cable: joins host programs (through the stand-in libusb) to device sides,
// all over SOCK_SEQPACKET sockets in one folder, and moves every transfer as USB packets of
// its endpoint's size. One thread, one poll loop; every socket is non-blocking on our side.
class Cable {
public:
    struct Options {
        std::filesystem::path folder; // host.sock and device.sock are made here
        LinkModel link = *LinkModel::named("none");
        FaultPlan faults;
        unsigned expectedPhones = 1;     // the ready file appears once they are all plugged in
        std::filesystem::path readyFile; // optional
        std::filesystem::path statsFile; // optional: JSON written when the cable stops
        // Optional: every bulk and interrupt transfer in the order counted, written when the
        // cable stops, so a test can aim a fault at a transfer it knows by its contents.
        std::filesystem::path transferLog;
        // Optional: faults to arm later, read whenever a host program connects while the file
        // is there (and removed then), each counted from that moment: so one rig serves a
        // test that breaks one program after another off at the same point of its own work.
        std::filesystem::path laterFaults;
    };

    explicit Cable(Options options);
    ~Cable();
    Cable(const Cable&) = delete;
    Cable& operator=(const Cable&) = delete;

    // Runs until SIGTERM or SIGINT.
    void run();

private:
    enum class Role { New, Host, DeviceControl, DeviceEndpoint };
    struct Connection {
        int fd = -1;
        Role role = Role::New;
        std::uint32_t device = 0;  // the opened device (host) or the device it belongs to
        std::uint8_t endpoint = 0; // device endpoint sockets
        std::deque<Bytes> outbox;
        std::optional<TransferKey> assembling; // a Submit whose OUT data is still arriving
    };
    struct Completion {
        TransferKey key;
        libusb_transfer_status status;
        std::size_t moved;
        Bytes data;
    };

    int listen(const char* name);
    void accept(int listener);
    void armLaterFaults();
    void send(int connection, const Header& header, ByteView payload = {});
    void flush(Connection& connection);
    void drop(int connection);
    void receive(int connection, const Message& message);

    // Host side.
    void hostMessage(int connection, Connection& from, const Message& message);
    void list(int connection);
    int open(int connection, std::uint32_t device);
    int hostRequest(int connection, Connection& from, const Header& header);
    int setConfiguration(AttachedDevice& device, int value);
    int setAlternate(AttachedDevice& device, int connection, int interface, int alternate);
    int clearHalt(AttachedDevice& device, std::uint8_t endpoint);
    void halt(AttachedDevice& device, std::uint8_t endpoint, bool halted);
    void reset(AttachedDevice& device);
    void submit(int connection, Connection& from, const Message& message);
    void start(Transfer& transfer);
    // Finishes a transfer from outside the packet flow (cancel, time-out) and moves on.
    void end(TransferKey key, libusb_transfer_status status);

    // Control transfers: the standard requests are the cable's to answer.
    void control(Transfer& transfer);
    std::optional<std::pair<bool, Bytes>> standardRequest(AttachedDevice& device, ByteView setup);
    Bytes stringDescriptor(const AttachedDevice& device, std::uint8_t index, bool& found) const;

    // Device side.
    void deviceMessage(int connection, Connection& from, const Message& message);
    void attach(int connection, Connection& from, const Message& message);
    void pump(AttachedDevice& device, std::uint8_t endpoint);
    bool moveOut(AttachedDevice& device, EndpointState& state, Transfer& transfer, std::size_t packetSize);
    bool moveIn(AttachedDevice& device, EndpointState& state, Transfer& transfer, std::size_t packetSize);
    // Whether a fault's byte has come.
    bool byteFaultDue(const AttachedDevice& device) const;
    // Carries out a fault whose byte has come; true when that ended the transfer.
    bool byteFaults(AttachedDevice& device, Transfer& transfer);
    // Carries out a fault on the transfer the device serves on its endpoint.
    void strike(AttachedDevice& device, Transfer& transfer, Fault::Kind kind);
    std::optional<Fault::Kind> transferFault(const AttachedDevice& device);
    void pull(std::uint32_t device);
    void checkReady();

    void finish(TransferKey key, libusb_transfer_status status);
    // The room of the data of transfers delivered, for those to come.
    Bytes takeBuffer();
    void giveBuffer(Bytes buffer);
    void deliverDue();
    void expireTimeouts();
    Clock::time_point nextWake() const;
    AttachedDevice* deviceFor(const Connection& connection);
    void writeStats() const;
    void writeTransferLog() const;

    // One line of the transfer log.
    struct Logged {
        std::uint32_t phone;
        std::uint64_t number;
        bool in;
        std::size_t length;
        Bytes head; // the first bytes of an OUT transfer, where a container's header is
    };

    Options options_;
    std::vector<Logged> logged_;
    int hostListener_ = -1;
    int deviceListener_ = -1;
    int signals_ = -1;
    int nextConnection_ = 1;
    std::map<int, Connection> connections_;
    std::map<std::uint32_t, AttachedDevice> devices_;
    std::map<std::uint32_t, DeviceStats> pulledStats_;
    std::map<TransferKey, Transfer> transfers_;
    std::multimap<Clock::time_point, Completion> completions_;
    std::vector<Bytes> spareBuffers_;
    bool ready_ = false;
};

} // namespace pylune::rig
