/*
 * Turns the descriptors and strings blobs that a FunctionFS function writes to ep0 into the device
 * a host would enumerate: a device descriptor, one configuration and a string table. speedSets
 * checks the descriptors header and splits each speed's set with descriptorsAt, and
 * functionStrings reads the first language's strings. buildGadget then picks one speed, shifts its
 * interface string ids past the three device strings and wraps the result. Any malformed blob
 * makes the build return nothing.
 */
#include "ffs/GadgetDescriptors.h"

#include <linux/usb/functionfs.h>
#include <set>

namespace pylune::rig {

namespace {

// Device string ids 1 to 3 belong to the identity's strings, so the function's ids are shifted by
// this much.
constexpr std::uint8_t deviceStrings = 3; // manufacturer, product, serial

std::uint32_t little32(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16)) |
           (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

void put16(Bytes& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Splits `count` length-prefixed descriptors starting at `at`; advances `at`.
std::optional<std::vector<Bytes>> descriptorsAt(const Bytes& blob, std::size_t& at, std::uint32_t count) {
    std::vector<Bytes> out;
    for (; count > 0; --count) {
        // Each descriptor's first byte is its own length; a length under 2 or one running past the
        // blob fails the parse rather than looping forever on a zero length.
        if (at >= blob.size() || blob[at] < 2 || at + blob[at] > blob.size()) return std::nullopt;
        out.emplace_back(blob.begin() + static_cast<std::ptrdiff_t>(at),
                         blob.begin() + static_cast<std::ptrdiff_t>(at + blob[at]));
        at += blob[at];
    }
    return out;
}

// The descriptor sets of the blob by speed: full, high, super (absent ones empty).
std::optional<std::vector<std::vector<Bytes>>> speedSets(const Bytes& blob) {
    // Both formats start with magic and total length, and that length must equal the blob size
    // exactly, so trailing or missing bytes are rejected.
    if (blob.size() < 16 || little32(blob, 4) != blob.size()) return std::nullopt;
    const std::uint32_t magic = little32(blob, 0);
    std::vector<std::uint32_t> counts(3, 0);
    std::size_t at = 8;
    if (magic == FUNCTIONFS_DESCRIPTORS_MAGIC) {
        counts[0] = little32(blob, 8);
        counts[1] = little32(blob, 12);
        at = 16;
    } else if (magic == FUNCTIONFS_DESCRIPTORS_MAGIC_V2) {
        const std::uint32_t flags = little32(blob, 8);
        at = 12;
        for (std::size_t speed = 0; speed < 3; ++speed)
            if (flags & (1u << speed)) {
                if (at + 4 > blob.size()) return std::nullopt;
                counts[speed] = little32(blob, at);
                at += 4;
            }
        if (flags & FUNCTIONFS_HAS_MS_OS_DESC) at += 4; // their count; the descriptors follow the sets
    } else {
        return std::nullopt;
    }
    std::vector<std::vector<Bytes>> sets;
    for (std::uint32_t count : counts) {
        auto set = descriptorsAt(blob, at, count);
        if (!set) return std::nullopt;
        sets.push_back(std::move(*set));
    }
    return sets;
}

// The first language's strings of a strings blob.
std::optional<std::vector<std::string>> functionStrings(const Bytes& blob) {
    if (blob.size() < 16 || little32(blob, 0) != FUNCTIONFS_STRINGS_MAGIC || little32(blob, 4) != blob.size())
        return std::nullopt;
    const std::uint32_t count = little32(blob, 8);
    const std::uint32_t languages = little32(blob, 12);
    std::vector<std::string> texts;
    if (languages == 0 || count == 0) return texts;
    std::size_t at = 18; // past the header and the first language code
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string text;
        // Each string ends at a NUL; one that reaches the end of the blob without a terminator
        // fails the parse.
        while (at < blob.size() && blob[at] != 0)
            text.push_back(static_cast<char>(blob[at++]));
        if (at >= blob.size()) return std::nullopt;
        ++at;
        texts.push_back(std::move(text));
    }
    return texts;
}

} // namespace

std::optional<GadgetFunction> buildGadget(const Bytes& descriptors, const Bytes& strings,
                                          const GadgetIdentity& identity) {
    const auto sets = speedSets(descriptors);
    const auto texts = functionStrings(strings);
    if (!sets || !texts) return std::nullopt;
    // Starts from full speed; a high-speed set replaces it, and a super-speed set replaces that
    // only when the identity asks. Example: counts 3, 3, 5 give the high set without superSpeed
    // and the super set with it; counts 3, 0, 5 without superSpeed keep the full set.
    const std::vector<Bytes>* chosen = &(*sets)[0];
    for (std::size_t speed : {std::size_t{1}, std::size_t{2}})
        if (!(*sets)[speed].empty() && (speed == 1 || identity.superSpeed)) chosen = &(*sets)[speed];
    if (chosen->empty()) return std::nullopt;

    GadgetFunction function;
    Bytes body;
    std::set<std::uint8_t> interfaces;
    for (Bytes descriptor : *chosen) {
        // Interface descriptors (type 4) add their number to a set, so alternate settings are
        // counted once, and have a nonzero string id at offset 8 shifted by three, e.g. function
        // id 1 becomes 4.
        if (descriptor[1] == 4 && descriptor.size() >= 9) {
            interfaces.insert(descriptor[2]);
            if (descriptor[8] != 0) descriptor[8] = static_cast<std::uint8_t>(descriptor[8] + deviceStrings);
        } else if (descriptor[1] == 5 && descriptor.size() >= 7) {
            // Endpoint descriptors (type 5) record the address and the low 11 bits of
            // wMaxPacketSize, dropping the high-bandwidth multiplier bits; 0x1400 gives 1024.
            function.endpoints.push_back(descriptor[2]);
            function.packetSizes.push_back(
                static_cast<std::size_t>((descriptor[4] | (descriptor[5] << 8)) & 0x7FF));
        }
        body.insert(body.end(), descriptor.begin(), descriptor.end());
    }
    // wTotalLength covers the 9 header bytes plus the body, e.g. 23 body bytes give 32.
    Bytes configuration{9, 2};
    put16(configuration, static_cast<std::uint16_t>(9 + body.size()));
    for (std::uint8_t field : {static_cast<std::uint8_t>(interfaces.size()), std::uint8_t{1}, std::uint8_t{0},
                               std::uint8_t{0xC0}, std::uint8_t{50}})
        configuration.push_back(field);
    configuration.insert(configuration.end(), body.begin(), body.end());

    Bytes device{18, 1};
    put16(device, identity.superSpeed ? 0x0300 : 0x0200);
    for (std::uint8_t field : {std::uint8_t{0}, std::uint8_t{0}, std::uint8_t{0},
                               std::uint8_t{identity.superSpeed ? std::uint8_t{9} : std::uint8_t{64}}})
        device.push_back(field);
    put16(device, identity.vendor);
    put16(device, identity.product);
    put16(device, identity.release);
    for (std::uint8_t field : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{3}, std::uint8_t{1}})
        device.push_back(field);

    function.declaration.deviceDescriptor = std::move(device);
    function.declaration.configurations.push_back(std::move(configuration));
    function.declaration.texts = {
        {1, identity.manufacturer}, {2, identity.productName}, {3, identity.serial}};
    // The function's strings follow in order, so its first string lands at id 4, matching the
    // shifted interface ids.
    for (std::size_t i = 0; i < texts->size(); ++i)
        function.declaration.texts[static_cast<std::uint8_t>(deviceStrings + 1 + i)] = (*texts)[i];
    return function;
}

} // namespace pylune::rig
