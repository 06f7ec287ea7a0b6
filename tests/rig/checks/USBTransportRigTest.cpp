// USBTransport, the engine's only way to a phone, against devices declared on the cable:
// which interface it picks, how it prepares the device, and how each failure reaches it.
#include "checks/RigDevice.h"
#include "checks/RigSession.h"
#include "session/MTPSession.h"
#include "support/ErrorOutcome.h"
#include "support/TemporaryDirectory.h"
#include "usb/USBTransport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pylune::testing {
namespace {

using nlohmann::json;

json endpoint(int address, const char* type, int size) {
    return {{"address", address}, {"type", type}, {"size", size}};
}

// One alternate setting with bulk IN 0x81 and OUT 0x01 of the given sizes and, unless told
// not to, interrupt IN 0x82.
json setting(int klass, int subclass, int protocol, const char* string, int inSize = 512, int outSize = 512,
             bool interrupt = true) {
    json endpoints = json::array({endpoint(0x81, "bulk", inSize), endpoint(0x01, "bulk", outSize)});
    if (interrupt) endpoints.push_back(endpoint(0x82, "interrupt", 28));
    json out = {{"class", klass}, {"subclass", subclass}, {"protocol", protocol}, {"endpoints", endpoints}};
    if (string) out["string"] = string;
    return out;
}

json device(json configurations) {
    return {
        {"manufacturer", "Maker"}, {"productName", "Gadget"}, {"configurations", std::move(configurations)}};
}

json oneSetting(json alternate) {
    return device(
        json::array({{{"value", 1}, {"interfaces", json::array({json::array({std::move(alternate)})})}}}));
}

// A loopback device of this declaration on the cable, with the cable's counts at the end.
class DeclaredPhone {
public:
    explicit DeclaredPhone(const json& declaration, std::vector<std::string> more = {}) {
        writeFile(folder_ / "device.json", declaration.dump());
        std::vector<std::string> options{"--responder", "loopback",
                                         "--device",    (folder_ / "device.json").string(),
                                         "--stats",     (folder_ / "stats.json").string()};
        options.insert(options.end(), more.begin(), more.end());
        session_ = std::make_unique<RigSession>(options);
    }
    bool ready() const { return session_->ready(); }
    json stats() {
        session_->stop();
        return json::parse(readFile(folder_ / "stats.json")).at("phones").at(0);
    }

private:
    TemporaryDirectory folder_;
    std::unique_ptr<RigSession> session_;
};

const Outcome notFound{"ErrorMtpDetectFailed", "No MTP USB interface found."};
const Outcome inUse{"ErrorDeviceSetup", "The USB interface is in use by another application."};

TEST(USBTransportOnTheCable, PicksAnInterfaceByClassOrByItsString) {
    const struct {
        const char* what;
        json setting;
        Outcome outcome;
        std::size_t packetSize;
        bool stringRead;
    } rows[] = {
        {"still image class", setting(6, 1, 1, nullptr), {}, 512, false},
        {"full-speed sizes", setting(6, 1, 1, "MTP", 64, 64), {}, 64, false},
        {"high-bandwidth size field", setting(6, 1, 1, nullptr, 0x1200, 0x1200), {}, 512, false},
        {"SuperSpeed sizes", setting(6, 1, 1, nullptr, 1024, 1024), {}, 1024, false},
        {"vendor class named MTP", setting(255, 255, 0, "MTP"), {}, 512, true},
        {"mixed case", setting(255, 66, 1, "Android mTp Device"), {}, 512, true},
        {"cdc", setting(255, 0, 0, "my cdc port"), {}, 512, true},
        {"ACM", setting(2, 2, 1, "ACM"), {}, 512, true},
        {"adb", setting(255, 66, 1, "ADB Interface"), notFound, 0, true},
        {"no string", setting(255, 0, 0, nullptr), notFound, 0, false},
        {"mass storage", setting(8, 6, 80, nullptr), notFound, 0, false},
        {"no interrupt endpoint", setting(6, 1, 1, "MTP", 512, 512, false), notFound, 0, false},
        {"8-byte packets", setting(6, 1, 1, nullptr, 8, 8), notFound, 0, false},
        {"16-byte packets", setting(6, 1, 1, nullptr, 16, 16), notFound, 0, false},
        {"32-byte packets", setting(6, 1, 1, nullptr, 32, 32), notFound, 0, false},
        {"128-byte packets", setting(6, 1, 1, nullptr, 128, 128), notFound, 0, false},
        {"256-byte OUT packets", setting(6, 1, 1, nullptr, 512, 256), notFound, 0, false},
    };
    for (const auto& row : rows) {
        DeclaredPhone phone(oneSetting(row.setting));
        ASSERT_TRUE(phone.ready()) << row.what;
        std::unique_ptr<USBTransport> transport;
        EXPECT_EQ(mtpOutcome([&] { transport = USBTransport::discover(); }), row.outcome) << row.what;
        if (transport) {
            EXPECT_EQ(transport->inputPacketSize(), row.packetSize) << row.what;
            EXPECT_EQ(transport->outputPacketSize(), row.packetSize) << row.what;
            transport.reset();
        }
        const json stats = phone.stats();
        EXPECT_EQ(stats.at("controlTransfers").get<int>() > 0, row.stringRead) << row.what;
        EXPECT_EQ(stats.at("setConfiguration"), 0) << row.what; // already current
        EXPECT_EQ(stats.at("setAltSetting"), 0) << row.what;    // alternate 0 is never selected
    }
}

TEST(USBTransportOnTheCable, MovesBytesAsOneTransferEach) {
    DeclaredPhone phone(oneSetting(setting(6, 1, 1, "MTP")));
    ASSERT_TRUE(phone.ready());
    auto transport = USBTransport::discover();
    const auto data = pattern(1000);
    transport->write(data);
    EXPECT_EQ(transport->read(4096), data); // ended by its short packet
    transport->write({});
    EXPECT_TRUE(transport->read(512).empty()); // a zero-length packet both ways
    transport->close();
    EXPECT_EQ(mtpOutcome([&] { transport->read(512); }), (Outcome{"Disconnected", "USB connection closed."}));
    EXPECT_EQ(mtpOutcome([&] { transport->write(data); }),
              (Outcome{"Disconnected", "USB connection closed."}));
    transport->close();
    EXPECT_EQ(phone.stats().at("transfers"), 4); // nothing reached libusb after close
}

TEST(USBTransportOnTheCable, TakesTheFirstMatchingSettingAndPreparesItsDevice) {
    // Configuration 1 has nothing for MTP; in configuration 2 interface 0 only matches in its
    // alternate setting 1, and interface 1 matches too but comes later.
    json massStorage = {{"value", 1},
                        {"interfaces", json::array({json::array({setting(8, 6, 80, nullptr)})})}};
    json second = setting(6, 1, 1, nullptr, 64, 64);
    second["endpoints"] =
        json::array({endpoint(0x83, "bulk", 64), endpoint(0x03, "bulk", 64), endpoint(0x84, "interrupt", 8)});
    json mtp = {
        {"value", 2},
        {"interfaces",
         json::array({json::array({setting(255, 0, 0, nullptr, 512, 512, false), setting(6, 1, 1, nullptr)}),
                      json::array({second})})}};
    DeclaredPhone phone(device(json::array({massStorage, mtp})));
    ASSERT_TRUE(phone.ready());
    auto transport = USBTransport::discover();
    EXPECT_EQ(transport->inputPacketSize(), 512u);
    {
        RigDevice other; // claims interface 0: the transport must hold it already
        EXPECT_FALSE(other.opened());
    }
    const auto data = pattern(10);
    transport->write(data);
    EXPECT_EQ(transport->read(512), data);
    transport.reset();
    const json stats = phone.stats();
    EXPECT_EQ(stats.at("setConfiguration"), 1);
    EXPECT_EQ(stats.at("setAltSetting"), 1);
    EXPECT_EQ(stats.at("releases"), 1); // given back on close
}

TEST(USBTransportOnTheCable, TwoPhonesAreOneTooMany) {
    RigSession session({"--responder", "loopback", "--phones", "2"});
    ASSERT_TRUE(session.ready());
    EXPECT_EQ(mtpOutcome([] { USBTransport::discover(); }),
              (Outcome{"ErrorMultipleDevice", "More than one MTP USB device is connected."}));
}

TEST(USBTransportOnTheCable, NoCableIsNoPhone) {
    EXPECT_EQ(mtpOutcome([] { USBTransport::discover(); }), notFound);
}

TEST(USBTransportOnTheCable, AnInterfaceInUseIsReportedAsSuch) {
    {
        // Another program holds the claim: the class matched, so the claim itself fails.
        DeclaredPhone phone(oneSetting(setting(6, 1, 1, nullptr)));
        ASSERT_TRUE(phone.ready());
        RigDevice holder;
        ASSERT_TRUE(holder.opened());
        EXPECT_EQ(mtpOutcome([] { USBTransport::discover(); }), inUse);
    }
    for (const char* string : {"MTP", static_cast<const char*>(nullptr)}) {
        // The device cannot be opened at all: while reading its interface string, or in set-up.
        DeclaredPhone phone(oneSetting(string ? setting(255, 0, 0, string) : setting(6, 1, 1, nullptr)),
                            {"--fault", "busy"});
        ASSERT_TRUE(phone.ready());
        EXPECT_EQ(mtpOutcome([] { USBTransport::discover(); }), inUse) << (string ? "by string" : "by class");
    }
}

TEST(USBTransportOnTheCable, TransferFailuresKeepTheirLibusbNames) {
    const struct {
        const char* fault;
        Outcome first; // of a write, then a read
        Outcome later; // of the next write
    } rows[] = {
        {"pull@transfer=2",
         {"Disconnected", "LIBUSB_ERROR_NO_DEVICE"},
         {"Disconnected", "LIBUSB_ERROR_NO_DEVICE"}},
        {"timeout@transfer=2", {"Timeout", "LIBUSB_ERROR_TIMEOUT"}, {}},
        // A halted endpoint on an open device is no set-up failure.
        {"stall@transfer=2", {"Protocol", "LIBUSB_ERROR_PIPE"}, {}},
    };
    for (const auto& row : rows) {
        DeclaredPhone phone(oneSetting(setting(6, 1, 1, nullptr)), {"--fault", row.fault});
        ASSERT_TRUE(phone.ready());
        auto transport = USBTransport::discover();
        transport->write(pattern(10));
        EXPECT_EQ(mtpOutcome([&] { transport->read(512); }), row.first) << row.fault;
        EXPECT_EQ(mtpOutcome([&] { transport->write(pattern(10)); }), row.later) << row.fault;
    }
}

// Bytes of the queued transfer awaited next, as the caller gets them.
Bytes awaited(USBTransport& transport) {
    const auto piece = transport.awaitQueued();
    return Bytes(piece.begin(), piece.end());
}

TEST(USBTransportOnTheCable, QueuedTransfersMoveInOrderEachAsItsOwnTransfer) {
    DeclaredPhone phone(oneSetting(setting(6, 1, 1, "MTP")));
    ASSERT_TRUE(phone.ready());
    auto transport = USBTransport::discover();
    const Bytes pieces[] = {pattern(16384, 1), pattern(16384, 2), pattern(1000, 3)};
    for (const auto& piece : pieces)
        transport->queueWrite(piece);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(transport->awaitQueued().empty());
    // Each read ends at its own length or at the short packet, whichever comes first.
    for (std::size_t i = 0; i < 3; ++i)
        transport->queueRead(16384);
    for (const auto& piece : pieces)
        EXPECT_EQ(awaited(*transport), piece);

    // Reads that nothing answers are cancelled and reaped, and the pipe moves on from there.
    for (std::size_t i = 0; i < BulkTransport::queueDepth; ++i)
        transport->queueRead(512);
    transport->dropQueued();
    EXPECT_THROW(transport->awaitQueued(), std::logic_error);
    transport->write(pattern(10));
    EXPECT_EQ(transport->read(512), pattern(10));
    transport.reset();
    EXPECT_EQ(phone.stats().at("transfers"), 3 + 3 + 4 + 2);
}

TEST(USBTransportOnTheCable, AFailedQueuedTransferEndsEveryOneBehindIt) {
    const struct {
        const char* fault;
        Outcome outcome;
        bool usableAfter;
    } rows[] = {
        {"stall@transfer=3", {"Protocol", "LIBUSB_ERROR_PIPE"}, true},
        {"timeout@transfer=3", {"Timeout", "LIBUSB_ERROR_TIMEOUT"}, true},
        {"pull@transfer=3", {"Disconnected", "LIBUSB_ERROR_NO_DEVICE"}, false},
    };
    for (const auto& row : rows) {
        DeclaredPhone phone(oneSetting(setting(6, 1, 1, nullptr)), {"--fault", row.fault});
        ASSERT_TRUE(phone.ready()) << row.fault;
        auto transport = USBTransport::discover();
        transport->write(pattern(2048, 4)); // four packets back
        for (int i = 0; i < 4; ++i)
            transport->queueRead(512);
        EXPECT_EQ(awaited(*transport), pattern(512, 4)) << row.fault;
        EXPECT_EQ(mtpOutcome([&] { transport->awaitQueued(); }), row.outcome) << row.fault;
        // Nothing is left in flight to take what the device sends next.
        EXPECT_THROW(transport->awaitQueued(), std::logic_error) << row.fault;
        if (!row.usableAfter) continue;
        transport->synchronize();
        transport->write(pattern(10, 5));
        EXPECT_EQ(transport->read(512), pattern(10, 5)) << row.fault;
    }
}

// A phone that answers nothing makes each transfer and class request wait out its time-out:
// under a limit, each waits at most what the limit gives it, those that time out spend it,
// and once it is spent each waits the least it can.
TEST(USBTransportOnTheCable, AWaitLimitCutsEachTimeOutAndEndsOnceSpent) {
    using std::chrono::milliseconds;
    DeclaredPhone phone(oneSetting(setting(6, 1, 1, nullptr)), {"--fault", "silent"});
    ASSERT_TRUE(phone.ready());
    auto transport = USBTransport::discover();
    transport->limitWaiting(BulkTransport::WaitLimit{milliseconds(60), milliseconds(150)});
    const Outcome timedOut{"Timeout", "LIBUSB_ERROR_TIMEOUT"};
    EXPECT_EQ(mtpOutcome([&] { transport->read(512); }), timedOut);
    EXPECT_EQ(transport->waited(), milliseconds(60));
    // Transfers queued together wait alongside each other: the first to end is what is spent.
    transport->queueWrite(pattern(12));
    transport->queueRead(512);
    transport->queueRead(512);
    EXPECT_EQ(mtpOutcome([&] { transport->awaitQueued(); }), timedOut);
    EXPECT_EQ(transport->waited(), milliseconds(120));
    EXPECT_EQ(mtpOutcome([&] { transport->write(pattern(10)); }), timedOut);
    EXPECT_EQ(transport->waited(), milliseconds(150)) << "what was left of the limit";
    transport->settle(); // a class request that waits the least it can
    EXPECT_EQ(transport->waited(), milliseconds(151));
    EXPECT_EQ(mtpOutcome([&] { transport->read(512); }), timedOut);
    EXPECT_EQ(transport->waited(), milliseconds(152));
    transport->limitWaiting(std::nullopt);
    EXPECT_EQ(transport->waited(), milliseconds(0));
}

// The engine's transport and session against both phones, through the cable.
TEST(USBTransportOnTheCable, OpensAnMTPSessionWithEitherPhone) {
    for (const char* responder : {"virtual", "umtp"}) {
        RigSession session({"--responder", responder, "--link", "usb2"});
        ASSERT_TRUE(session.ready()) << responder;
        MTPSession mtp(USBTransport::discover());
        mtp.open();
        const Bytes ids = mtp.get(Operation::GetStorageIDs);
        ASSERT_EQ(ids.size(), 8u) << responder; // a count of one and one storage id
        EXPECT_EQ(ids[0], 1) << responder;
    }
}

} // namespace
} // namespace pylune::testing
