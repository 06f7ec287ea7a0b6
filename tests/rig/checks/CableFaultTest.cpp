// Faults the cable injects, seen through libusb against the loopback device.
#include "checks/RigDevice.h"
#include "checks/RigSession.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pylune::testing {
namespace {

std::vector<std::string> loopbackWith(std::vector<std::string> options) {
    options.insert(options.begin(), {"--responder", "loopback"});
    return options;
}

TEST(CableFaults, StallHaltsTheEndpointUntilTheHostClearsIt) {
    RigSession session(loopbackWith({"--fault", "stall@transfer=2"}));
    ASSERT_TRUE(session.ready());
    RigDevice device;
    ASSERT_TRUE(device.opened());
    const auto data = pattern(100);
    EXPECT_EQ(device.bulkOut(data).code, LIBUSB_SUCCESS);
    std::vector<std::uint8_t> buffer(512);
    EXPECT_EQ(device.bulkIn(buffer).code, LIBUSB_ERROR_PIPE); // the second transfer
    EXPECT_EQ(device.bulkIn(buffer).code, LIBUSB_ERROR_PIPE); // still halted
    EXPECT_EQ(device.bulkOut(data).code, LIBUSB_SUCCESS);     // the other endpoint is not
    EXPECT_EQ(libusb_clear_halt(device.handle(), 0x81), LIBUSB_SUCCESS);
    const auto in = device.bulkIn(buffer);
    EXPECT_EQ(in.code, LIBUSB_SUCCESS);
    EXPECT_EQ(in.moved, 100);
}

TEST(CableFaults, TimeOutsAndPulledCablesReportTheBytesMovedSoFar) {
    const struct {
        const char* fault;
        int code;
        int moved; // of a 4096-byte OUT transfer
    } rows[] = {
        {"timeout@transfer=1", LIBUSB_ERROR_TIMEOUT, 0},
        {"timeout@byte=1500", LIBUSB_ERROR_TIMEOUT, 1536}, // whole packets: the third crosses 1500
        {"pull@byte=2048", LIBUSB_ERROR_NO_DEVICE, 2048},
        {"pull@transfer=1", LIBUSB_ERROR_NO_DEVICE, 0},
        {"stall@byte=1", LIBUSB_ERROR_PIPE, 512},
    };
    for (const auto& row : rows) {
        RigSession session(loopbackWith({"--fault", row.fault}));
        ASSERT_TRUE(session.ready()) << row.fault;
        RigDevice device;
        ASSERT_TRUE(device.opened()) << row.fault;
        const auto out = device.bulkOut(pattern(4096));
        EXPECT_EQ(out.code, row.code) << row.fault;
        EXPECT_EQ(out.moved, row.moved) << row.fault;
    }
}

TEST(CableFaults, APulledCableTakesTheDeviceAwayForGood) {
    RigSession session(loopbackWith({"--fault", "pull@transfer=2"}));
    ASSERT_TRUE(session.ready());
    RigDevice device;
    ASSERT_TRUE(device.opened());
    EXPECT_EQ(device.bulkOut(pattern(10)).code, LIBUSB_SUCCESS);
    std::vector<std::uint8_t> buffer(512);
    EXPECT_EQ(device.bulkIn(buffer).code, LIBUSB_ERROR_NO_DEVICE);
    EXPECT_EQ(device.bulkOut(pattern(10)).code, LIBUSB_ERROR_NO_DEVICE);
    EXPECT_EQ(libusb_release_interface(device.handle(), 0), LIBUSB_ERROR_NO_DEVICE);
    libusb_device* gone = libusb_get_device(device.handle());
    libusb_device_handle* again = nullptr;
    EXPECT_EQ(libusb_open(gone, &again), LIBUSB_ERROR_NO_DEVICE);
    libusb_device** list = nullptr;
    EXPECT_EQ(libusb_get_device_list(device.context(), &list), 0);
    libusb_free_device_list(list, 1);
}

TEST(CableFaults, ABusyDeviceRefusesToOpen) {
    RigSession session(loopbackWith({"--fault", "busy"}));
    ASSERT_TRUE(session.ready());
    libusb_context* context = nullptr;
    ASSERT_EQ(libusb_init(&context), LIBUSB_SUCCESS);
    libusb_device** list = nullptr;
    ASSERT_EQ(libusb_get_device_list(context, &list), 1);
    libusb_device_handle* handle = nullptr;
    EXPECT_EQ(libusb_open(list[0], &handle), LIBUSB_ERROR_BUSY);
    libusb_free_device_list(list, 1);
    libusb_exit(context);
}

TEST(CableFaults, BadSpecsAreRefusedBeforeAnythingRuns) {
    for (const char* spec : {"stall", "busy@transfer=1", "pull@transfer=0", "melt@byte=3", "pull@byte=x",
                             "timeout@transfer=2,phone=0", "stall@packet=1"}) {
        const auto result = withPhone({"--responder", "loopback", "--fault", spec}, {"true"});
        EXPECT_EQ(result.status, 125) << spec;
        EXPECT_NE(result.output.find("fault"), std::string::npos) << spec << ": " << result.output;
    }
}

TEST(LinkModel, TheCableCountsTheLinkTimeOfEveryTransfer) {
    TemporaryDirectory folder;
    const auto stats = folder / "stats.json";
    {
        RigSession session(loopbackWith({"--link", "usb2", "--stats", stats.string()}));
        ASSERT_TRUE(session.ready());
        RigDevice device;
        ASSERT_TRUE(device.opened());
        ASSERT_EQ(device.bulkOut(pattern(1'000'000)).code, LIBUSB_SUCCESS);
        std::vector<std::uint8_t> buffer(1'000'512);
        ASSERT_EQ(device.bulkIn(buffer).moved, 1'000'000);
    }
    const auto report = nlohmann::json::parse(readFile(stats));
    const auto& phone = report.at("phones").at(0);
    EXPECT_EQ(phone.at("transfers"), 2);
    EXPECT_EQ(phone.at("bytesToDevice"), 1'000'000);
    EXPECT_EQ(phone.at("bytesToHost"), 1'000'000);
    EXPECT_EQ(phone.at("setConfiguration"), 0);
    EXPECT_EQ(phone.at("claims"), 1);
    // Two bulk transfers of 1 MB at 40 MB/s with 0.5 ms each, plus the control transfers the
    // open did not need: none.
    const double controls = phone.at("controlTransfers").get<double>();
    const double expected = 2 * 0.0005 + 2e6 / 40e6 + controls * 0.0005;
    EXPECT_NEAR(phone.at("linkSeconds").get<double>(), expected, 1e-6);
    EXPECT_EQ(report.at("link").at("bytesPerSecond"), 40e6);
}

} // namespace
} // namespace pylune::testing
