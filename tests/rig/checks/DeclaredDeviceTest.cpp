// A device declared in JSON, enumerated through the stand-in libusb: the descriptor tree
// libusb callers walk, and the configuration and alternate-setting state the cable keeps.
#include "checks/RigDevice.h"
#include "checks/RigSession.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace pylune::testing {
namespace {

// Addresses and sizes appear both as hex strings and as numbers. Configuration values 3 and 7
// differ from their indices 0 and 1, and the first alternate setting of interface 1 has no
// endpoints.
constexpr const char* declared = R"({
  "vendor": "0x04E8", "product": 26720, "manufacturer": "Maker", "productName": "Gadget", "serial": "X1",
  "configurations": [
    {"value": 3, "interfaces": [
      [{"class": 255, "string": "ADB Interface",
        "endpoints": [{"address": "0x81", "size": 512}, {"address": 1, "size": 512}]}],
      [{"class": 6, "subclass": 1, "protocol": 1, "endpoints": []},
       {"class": 6, "subclass": 1, "protocol": 1, "string": "MTP",
        "endpoints": [{"address": "0x82", "size": "0x1200"}, {"address": 2, "size": 64},
                      {"address": "0x83", "type": "interrupt", "size": 28}]}]
    ]},
    {"value": 7, "interfaces": [[{"class": 8, "endpoints": [{"address": "0x84", "size": 1024}]}]]}
  ]
})";

// Each test gets a fresh folder, a session that serves the declared device through the loopback
// responder, and its own libusb context and device list.
class DeclaredDevice : public ::testing::Test {
protected:
    void SetUp() override {
        // The declaration is written before the session starts because the session takes it by
        // path.
        writeFile(folder_ / "device.json", declared);
        session_ = std::make_unique<RigSession>(std::vector<std::string>{
            "--responder", "loopback", "--device", (folder_ / "device.json").string()});
        ASSERT_TRUE(session_->ready());
        ASSERT_EQ(libusb_init(&context_), LIBUSB_SUCCESS);
        // Exactly one device is expected, so list_[0] is the declared one.
        ASSERT_EQ(libusb_get_device_list(context_, &list_), 1);
    }
    void TearDown() override {
        // The list belongs to the context, so it is freed before libusb_exit.
        if (list_) libusb_free_device_list(list_, 1);
        if (context_) libusb_exit(context_);
    }

    TemporaryDirectory folder_;
    std::unique_ptr<RigSession> session_;
    libusb_context* context_ = nullptr;
    libusb_device** list_ = nullptr;
};

TEST_F(DeclaredDevice, DescriptorsParseIntoLibusbsTree) {
    libusb_device_descriptor device{};
    ASSERT_EQ(libusb_get_device_descriptor(list_[0], &device), LIBUSB_SUCCESS);
    EXPECT_EQ(device.idVendor, 0x04E8);
    EXPECT_EQ(device.idProduct, 26720);
    EXPECT_EQ(device.bNumConfigurations, 2);

    libusb_config_descriptor* config = nullptr;
    // Configuration descriptors are fetched by index: index 0 holds value 3.
    ASSERT_EQ(libusb_get_config_descriptor(list_[0], 0, &config), LIBUSB_SUCCESS);
    EXPECT_EQ(config->bConfigurationValue, 3);
    ASSERT_EQ(config->bNumInterfaces, 2);
    EXPECT_EQ(config->interface[0].num_altsetting, 1);
    ASSERT_EQ(config->interface[1].num_altsetting, 2);
    // The second alternate setting of the second interface carries the three MTP endpoints.
    const libusb_interface_descriptor& mtp = config->interface[1].altsetting[1];
    EXPECT_EQ(mtp.bInterfaceNumber, 1);
    EXPECT_EQ(mtp.bAlternateSetting, 1);
    EXPECT_EQ(mtp.bInterfaceClass, 6);
    ASSERT_EQ(mtp.bNumEndpoints, 3);
    EXPECT_EQ(mtp.endpoint[0].wMaxPacketSize, 0x1200); // as declared: high-bandwidth bits kept
    // The low two bits of bmAttributes hold the transfer type.
    EXPECT_EQ(mtp.endpoint[2].bmAttributes & 3, LIBUSB_TRANSFER_TYPE_INTERRUPT);
    EXPECT_EQ(config->interface[1].altsetting[0].bNumEndpoints, 0);
    libusb_free_config_descriptor(config);

    ASSERT_EQ(libusb_get_config_descriptor(list_[0], 1, &config), LIBUSB_SUCCESS);
    EXPECT_EQ(config->bConfigurationValue, 7);
    libusb_free_config_descriptor(config);
    // Index 2 lies past the two declared configurations.
    EXPECT_EQ(libusb_get_config_descriptor(list_[0], 2, &config), LIBUSB_ERROR_NOT_FOUND);
    ASSERT_EQ(libusb_get_active_config_descriptor(list_[0], &config), LIBUSB_SUCCESS);
    EXPECT_EQ(config->bConfigurationValue, 3); // configured with the first, as a Linux host does
    libusb_free_config_descriptor(config);
    // Maximum packet sizes are looked up only in the active configuration, value 3, where 0x81
    // belongs to interface 0.
    EXPECT_EQ(libusb_get_max_packet_size(list_[0], 0x81), 512);
    // Any setting of the active configuration, the field as declared.
    EXPECT_EQ(libusb_get_max_packet_size(list_[0], 0x82), 0x1200);
    EXPECT_EQ(libusb_get_max_packet_size(list_[0], 0x84), LIBUSB_ERROR_NOT_FOUND); // configuration 7 only
}

TEST_F(DeclaredDevice, ConfigurationsAndAlternateSettingsChangeWhichEndpointsWork) {
    libusb_device_handle* handle = nullptr;
    ASSERT_EQ(libusb_open(list_[0], &handle), LIBUSB_SUCCESS);
    unsigned char text[256] = {};
    // "MTP" is the fifth string the declaration names, and index 5 returns it.
    EXPECT_GT(libusb_get_string_descriptor_ascii(handle, 5, text, sizeof text), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(text), "MTP");
    // Claiming interface 1 selects its alternate setting 0, which has no endpoints.
    ASSERT_EQ(libusb_claim_interface(handle, 1), LIBUSB_SUCCESS);
    std::uint8_t buffer[64] = {};
    int moved = 0;
    // 0x02 belongs to alternate setting 1, not yet selected.
    EXPECT_EQ(libusb_bulk_transfer(handle, 0x02, buffer, 8, &moved, 500), LIBUSB_ERROR_IO);
    // Interface 1 declares only settings 0 and 1.
    EXPECT_EQ(libusb_set_interface_alt_setting(handle, 1, 2), LIBUSB_ERROR_NOT_FOUND);
    ASSERT_EQ(libusb_set_interface_alt_setting(handle, 1, 1), LIBUSB_SUCCESS);
    // Once setting 1 is selected, its OUT endpoint 0x02 accepts all 8 bytes.
    EXPECT_EQ(libusb_bulk_transfer(handle, 0x02, buffer, 8, &moved, 500), LIBUSB_SUCCESS);
    EXPECT_EQ(moved, 8);
    // The interface is released before the configuration changes, so nothing from configuration 3
    // stays claimed.
    EXPECT_EQ(libusb_release_interface(handle, 1), LIBUSB_SUCCESS);
    // Configurations are chosen by value, not by index, and no configuration has value 9.
    EXPECT_EQ(libusb_set_configuration(handle, 9), LIBUSB_ERROR_NOT_FOUND);
    ASSERT_EQ(libusb_set_configuration(handle, 7), LIBUSB_SUCCESS);
    int value = 0;
    EXPECT_EQ(libusb_get_configuration(handle, &value), LIBUSB_SUCCESS);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(libusb_claim_interface(handle, 1), LIBUSB_ERROR_NOT_FOUND); // configuration 7 has one interface
    libusb_close(handle);
}

} // namespace
} // namespace pylune::testing
