#pragma once

#include "wire/DeviceDeclaration.h"

#include <string>
#include <vector>

namespace pylune::rig {

// A device declared in JSON, for devices a test makes up:
//   {"vendor": "0x18D1", "product": "0x4EE1", "release": "0x0100",
//    "manufacturer": "…", "productName": "…", "serial": "…",
//    "configurations": [{"value": 1, "interfaces": [
//        [{"class": 6, "subclass": 1, "protocol": 1, "string": "MTP",
//          "endpoints": [{"address": "0x81", "type": "bulk", "size": 512}, …]}, …alternates]]}]}
// An interface's number is its place in "interfaces", an alternate setting's its place in
// the inner list; numbers may be written in hex as text. Every key is optional except the
// endpoints' address. Throws std::runtime_error with the reason when the text is not such.
DeviceDeclaration declarationFromJSON(const std::string& text);

// An MTP phone as Android devices present it: one interface of class 6/1/1 named "MTP" with
// bulk IN 0x81, bulk OUT 0x01 (both of `packetSize`) and interrupt IN 0x82.
std::string phoneDeclarationJSON(std::size_t packetSize, unsigned port);

} // namespace pylune::rig

namespace pylune::rig {

// Every endpoint address the declaration's configurations name, in order, once each.
std::vector<std::uint8_t> endpointAddresses(const DeviceDeclaration& declaration);

// The first bulk OUT and bulk IN endpoints declared, with their packet sizes
// (wMaxPacketSize & 0x7FF); 0x01 and 0x81 of 512 bytes when there are none.
struct BulkPair {
    std::uint8_t out = 0x01;
    std::uint8_t in = 0x81;
    std::size_t outSize = 512;
    std::size_t inSize = 512;
};
BulkPair bulkEndpoints(const DeviceDeclaration& declaration);

} // namespace pylune::rig
