// The FunctionFS blobs umtp-responder writes to ep0 (these bytes are the ones it wrote in
// its default set-up), turned into the device a host enumerates.
#include "ffs/GadgetDescriptors.h"

#include <gtest/gtest.h>

namespace pylune::rig {
namespace {

// Version 2 descriptors with full- and high-speed sets: interface 6/1/1 naming string 1,
// bulk IN 0x81 and OUT 0x02 of 512 bytes, interrupt IN 0x83 of 28 bytes.
const Bytes responderDescriptors = {
    3, 0, 0, 0, 80, 0, 0, 0, 3, 0, 0, 0,    4, 0, 0, 0, 4, 0, 0, 0, // head, flags, counts
    9, 4, 0, 0, 3,  6, 1, 1, 1, 7, 5, 0x81, 2, 0, 2, 0, 7, 5, 2, 2, 0, 2, 0, 7, 5, 0x83, 3, 28, 0, 6, // full
    9, 4, 0, 0, 3,  6, 1, 1, 1, 7, 5, 0x81, 2, 0, 2, 0, 7, 5, 2, 2, 0, 2, 0, 7, 5, 0x83, 3, 28, 0, 6, // high
};
const Bytes responderStrings = {2, 0, 0, 0, 22, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 9, 4, 'M', 'T', 'P', 0};

TEST(GadgetDescriptors, TheFunctionBecomesTheOnlyConfigurationOfTheDevice) {
    GadgetIdentity identity;
    identity.vendor = 0x1D6B;
    identity.serial = "S1";
    const auto gadget = buildGadget(responderDescriptors, responderStrings, identity);
    ASSERT_TRUE(gadget);
    const Bytes& device = gadget->declaration.deviceDescriptor;
    ASSERT_EQ(device.size(), 18u);
    EXPECT_EQ(device[8] | (device[9] << 8), 0x1D6B);
    EXPECT_EQ(device[16], 3); // the serial number's string
    EXPECT_EQ(device[17], 1); // one configuration
    ASSERT_EQ(gadget->declaration.configurations.size(), 1u);
    const Bytes& configuration = gadget->declaration.configurations[0];
    EXPECT_EQ(configuration.size(), 9u + 30u);
    EXPECT_EQ(configuration[2] | (configuration[3] << 8), 39); // wTotalLength
    EXPECT_EQ(configuration[4], 1);                            // one interface
    EXPECT_EQ(configuration[9 + 8], 4); // the function's string 1 moved past the device's three
    EXPECT_EQ(gadget->declaration.texts.at(4), "MTP");
    EXPECT_EQ(gadget->declaration.texts.at(3), "S1");
    EXPECT_EQ(gadget->endpoints, (std::vector<std::uint8_t>{0x81, 0x02, 0x83}));
    EXPECT_EQ(gadget->packetSizes, (std::vector<std::size_t>{512, 512, 28}));
}

TEST(GadgetDescriptors, SuperSpeedTakesItsOwnSetWhenTheFunctionHasOne) {
    const Bytes set(responderDescriptors.begin() + 20, responderDescriptors.begin() + 50);
    const Bytes super = {9, 4, 0, 0, 2, 6, 1, 1, 1, 7, 5, 0x81, 2, 0, 4, 0, 7, 5, 2, 2, 0, 4, 0};
    Bytes blob = {3, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 3, 0, 0, 0};
    for (const Bytes* part : {&set, &set, &super})
        blob.insert(blob.end(), part->begin(), part->end());
    blob[4] = static_cast<std::uint8_t>(blob.size());
    GadgetIdentity identity;
    identity.superSpeed = true;
    const auto fast = buildGadget(blob, responderStrings, identity);
    ASSERT_TRUE(fast);
    EXPECT_EQ(fast->packetSizes, (std::vector<std::size_t>{1024, 1024}));
    EXPECT_EQ(fast->declaration.deviceDescriptor[3], 3); // USB 3
    identity.superSpeed = false;
    const auto high = buildGadget(blob, responderStrings, identity);
    ASSERT_TRUE(high);
    EXPECT_EQ(high->packetSizes, (std::vector<std::size_t>{512, 512, 28}));
}

TEST(GadgetDescriptors, MalformedBlobsAreRefused) {
    Bytes shortLength = responderDescriptors;
    shortLength[4] = 79;
    Bytes badMagic = responderDescriptors;
    badMagic[0] = 9;
    Bytes badDescriptor = responderDescriptors;
    badDescriptor[20] = 0; // a descriptor of length 0
    Bytes tooFew = responderDescriptors;
    tooFew[16] = 9; // more high-speed descriptors than the blob holds
    Bytes unterminated = responderStrings;
    unterminated.back() = 'X';
    const GadgetIdentity identity;
    for (const Bytes* descriptors : {&shortLength, &badMagic, &badDescriptor, &tooFew})
        EXPECT_FALSE(buildGadget(*descriptors, responderStrings, identity));
    EXPECT_FALSE(buildGadget(responderDescriptors, unterminated, identity));
    EXPECT_FALSE(buildGadget(responderDescriptors,
                             Bytes(responderStrings.begin(), responderStrings.begin() + 8), identity));
}

} // namespace
} // namespace pylune::rig
