#pragma once

#include <cstdint>
#include <vector>

namespace pylune {

// The MTP operations the engine issues, by their standard names.
enum class Operation : std::uint16_t {
    GetDeviceInfo = 0x1001,
    OpenSession = 0x1002,
    CloseSession = 0x1003,
    GetStorageIDs = 0x1004,
    GetStorageInfo = 0x1005,
    GetObjectHandles = 0x1007,
    GetObjectInfo = 0x1008,
    GetObject = 0x1009,
    DeleteObject = 0x100B,
    SendObjectInfo = 0x100C,
    SendObject = 0x100D,
    GetObjectPropValue = 0x9803,
    SetObjectPropValue = 0x9804,
    GetObjectPropList = 0x9805,
};

constexpr std::uint16_t opcode(Operation operation) {
    return static_cast<std::uint16_t>(operation);
}

// Whether the operation's data phase carries an object's contents, the only kind of phase a
// device expects a host to break off.
constexpr bool carriesObjectData(Operation operation) {
    return operation == Operation::GetObject || operation == Operation::SendObject;
}

// The object properties the engine reads and writes.
namespace property {
inline constexpr std::uint32_t storageID = 0xDC01;      // u32
inline constexpr std::uint32_t objectFormat = 0xDC02;   // u16
inline constexpr std::uint32_t objectSize = 0xDC04;     // u64
inline constexpr std::uint32_t objectFileName = 0xDC07; // MTP string
inline constexpr std::uint32_t dateModified = 0xDC09;   // MTP string
inline constexpr std::uint32_t parentObject = 0xDC0B;   // u32
// GetObjectPropList: every property, and no property group.
inline constexpr std::uint32_t all = 0xFFFFFFFF;
} // namespace property

// The parameters of a command or a response container (at most five).
using Parameters = std::vector<std::uint32_t>;

} // namespace pylune
