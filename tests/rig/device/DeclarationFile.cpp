/*
 * Turns a JSON device description into USB descriptor bytes, and reads endpoints back out of such
 * bytes. declarationFromJSON builds an 18-byte device descriptor and, for each configuration, a
 * configuration descriptor followed by its interface and endpoint descriptors. It fills the
 * declaration's string table as it goes, numbering strings in the order they are met.
 * phoneDeclarationJSON writes JSON in the shape that parser reads. endpointAddresses and
 * bulkEndpoints share eachEndpoint, which steps through each configuration descriptor by
 * descriptor using each one's length byte.
 */
#include "device/DeclarationFile.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace pylune::rig {

namespace {

using nlohmann::json;

// Absent keys give `fallback`. A JSON unsigned or a string is read, and strings go through stoul
// with base 0, so "0x81" reads as hex. Other JSON types throw, and so do values above `largest`: a
// vendor of "0x1FFFF" is 131071 > 0xFFFF, so it is "too large".
unsigned number(const json& object, const char* key, unsigned fallback, unsigned largest) {
    if (!object.contains(key)) return fallback;
    const json& value = object.at(key);
    unsigned long result = 0;
    if (value.is_number_unsigned())
        result = value.get<unsigned long>();
    else if (value.is_string())
        result = std::stoul(value.get<std::string>(), nullptr, 0);
    else
        throw std::runtime_error(std::string("“") + key + "” must be a number");
    if (result > largest) throw std::runtime_error(std::string("“") + key + "” is too large");
    return static_cast<unsigned>(result);
}

// Little-endian, as USB descriptors store 16-bit fields: 0x0200 becomes the bytes 00 02.
void put16(Bytes& bytes, unsigned value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

std::uint8_t u8(unsigned value) {
    return static_cast<std::uint8_t>(value);
}

} // namespace

DeviceDeclaration declarationFromJSON(const std::string& text) {
    const json root = json::parse(text);
    DeviceDeclaration declaration;
    // String index 0 means "no string" in a descriptor, so real strings are numbered from 1 and
    // the lambda returns 0 for an absent key.
    std::uint8_t nextString = 1;
    const auto string = [&](const json& object, const char* key) -> std::uint8_t {
        if (!object.contains(key)) return 0;
        declaration.texts[nextString] = object.at(key).get<std::string>();
        return nextString++;
    };
    const json configurations = root.value("configurations", json::array());
    Bytes& device = declaration.deviceDescriptor;
    // bLength 18 and bDescriptorType 1 (device), then bcdUSB 0x0200.
    device = {18, 1};
    put16(device, 0x0200);
    // Device class, subclass and protocol 0 leave these to the interfaces, and ep0 packets are 64
    // bytes.
    for (std::uint8_t field : {std::uint8_t{0}, std::uint8_t{0}, std::uint8_t{0}, std::uint8_t{64}})
        device.push_back(field);
    put16(device, number(root, "vendor", 0x1D6B, 0xFFFF));
    put16(device, number(root, "product", 0x0104, 0xFFFF));
    put16(device, number(root, "release", 0x0100, 0xFFFF));
    // The call order fixes the string indices: with all three present, manufacturer is 1,
    // productName 2 and serial 3; an absent one takes no number.
    device.push_back(string(root, "manufacturer"));
    device.push_back(string(root, "productName"));
    device.push_back(string(root, "serial"));
    device.push_back(u8(static_cast<unsigned>(configurations.size())));

    // A configuration without "value" gets its position counted from 1. The counter advances even
    // when a value is given.
    unsigned defaultValue = 1;
    for (const json& configuration : configurations) {
        Bytes body;
        const json interfaces = configuration.value("interfaces", json::array());
        // "interfaces" is a list of lists: the outer index becomes bInterfaceNumber and the inner
        // index bAlternateSetting.
        for (std::size_t number_ = 0; number_ < interfaces.size(); ++number_) {
            const json& alternates = interfaces[number_];
            for (std::size_t alternate = 0; alternate < alternates.size(); ++alternate) {
                const json& setting = alternates[alternate];
                const json endpoints = setting.value("endpoints", json::array());
                // The 9-byte interface descriptor (type 4). Class defaults to 0xFF; its string
                // index follows.
                for (unsigned field :
                     {9u, 4u, static_cast<unsigned>(number_), static_cast<unsigned>(alternate),
                      static_cast<unsigned>(endpoints.size()), number(setting, "class", 0xFF, 255),
                      number(setting, "subclass", 0, 255), number(setting, "protocol", 0, 255)})
                    body.push_back(u8(field));
                body.push_back(string(setting, "string"));
                for (const json& endpoint : endpoints) {
                    const std::string type = endpoint.value("type", "bulk");
                    // bmAttributes transfer type: 2 is bulk and 3 is interrupt; any other type
                    // name maps to 0 and is rejected.
                    const unsigned attributes = type == "bulk" ? 2 : type == "interrupt" ? 3 : 0;
                    if (attributes == 0) throw std::runtime_error("an endpoint's type is bulk or interrupt");
                    if (!endpoint.contains("address"))
                        throw std::runtime_error("an endpoint needs an address");
                    // The 7-byte endpoint descriptor (type 5). The address is kept as written, so
                    // bit 7 (IN) must be part of it.
                    for (unsigned field : {7u, 5u, number(endpoint, "address", 0, 255), attributes})
                        body.push_back(u8(field));
                    put16(body, number(endpoint, "size", 512, 0xFFFF));
                    // An interrupt endpoint polls every 6 intervals by default; bulk endpoints get
                    // 0.
                    body.push_back(u8(number(endpoint, "interval", attributes == 3 ? 6 : 0, 255)));
                }
            }
        }
        // The body is built first so that wTotalLength can include it. For the phone: one
        // interface (9 bytes) plus three endpoints (21) gives a body of 30 and a total of 39.
        Bytes raw{9, 2};
        put16(raw, static_cast<unsigned>(9 + body.size()));
        raw.push_back(u8(static_cast<unsigned>(interfaces.size())));
        raw.push_back(u8(number(configuration, "value", defaultValue++, 255)));
        raw.push_back(string(configuration, "string"));
        // bmAttributes 0xC0 marks the device self-powered, and bMaxPower 50 is in 2 mA units, so
        // 100 mA.
        raw.push_back(0xC0);
        raw.push_back(50);
        raw.insert(raw.end(), body.begin(), body.end());
        declaration.configurations.push_back(std::move(raw));
    }
    return declaration;
}

std::string phoneDeclarationJSON(std::size_t packetSize, unsigned port) {
    const json endpoints = json::array({{{"address", 0x81}, {"type", "bulk"}, {"size", packetSize}},
                                        {{"address", 0x01}, {"type", "bulk"}, {"size", packetSize}},
                                        {{"address", 0x82}, {"type", "interrupt"}, {"size", 28}}});
    const json setting = {
        {"class", 6}, {"subclass", 1}, {"protocol", 1}, {"string", "MTP"}, {"endpoints", endpoints}};
    return json{{"vendor", 0x18D1},
                {"product", 0x4EE1},
                {"manufacturer", "Pylune"},
                {"productName", "Virtual Phone"},
                {"serial", "VIRTUAL000" + std::to_string(port)},
                {"configurations",
                 json::array({{{"value", 1}, {"interfaces", json::array({json::array({setting})})}}})}}
        .dump();
}

} // namespace pylune::rig

namespace pylune::rig {

namespace {

// Calls `visit` with the offset of every endpoint descriptor of every configuration.
template <typename Visit>
void eachEndpoint(const DeviceDeclaration& declaration, Visit visit) {
    // Starts after the configuration descriptor's own length and steps by each bLength. It stops
    // when fewer than 7 bytes remain, or when a length below 2 would keep it from advancing. Only
    // type-5 descriptors are visited.
    for (const Bytes& raw : declaration.configurations)
        for (std::size_t at = raw.empty() ? 0 : raw[0]; at + 7 <= raw.size() && raw[at] >= 2; at += raw[at])
            if (raw[at + 1] == 5) visit(raw, at);
}

} // namespace

std::vector<std::uint8_t> endpointAddresses(const DeviceDeclaration& declaration) {
    std::vector<std::uint8_t> addresses;
    eachEndpoint(declaration, [&](const Bytes& raw, std::size_t at) {
        // Keeps first-seen order. An address repeated across alternate settings is listed once.
        if (std::find(addresses.begin(), addresses.end(), raw[at + 2]) == addresses.end())
            addresses.push_back(raw[at + 2]);
    });
    return addresses;
}

BulkPair bulkEndpoints(const DeviceDeclaration& declaration) {
    BulkPair pair;
    bool in = false, out = false;
    eachEndpoint(declaration, [&](const Bytes& raw, std::size_t at) {
        // Only bulk endpoints (transfer type 2) count.
        if ((raw[at + 3] & 3) != 2) return;
        // wMaxPacketSize is little-endian, and bits 11–12 (extra transactions) are masked off:
        // 0x0200 gives 512.
        const std::size_t size = static_cast<std::size_t>((raw[at + 4] | (raw[at + 5] << 8)) & 0x7FF);
        const bool isIn = (raw[at + 2] & 0x80) != 0;
        bool& seen = isIn ? in : out;
        // Only the first bulk endpoint in each direction is taken. A direction with none keeps
        // BulkPair's defaults.
        if (seen) return;
        seen = true;
        (isIn ? pair.in : pair.out) = raw[at + 2];
        (isIn ? pair.inSize : pair.outSize) = size;
    });
    return pair;
}

} // namespace pylune::rig
