/*
 * Encodes and decodes the two descriptor payloads of the cable: what a device side declares when
 * it attaches, and what the host learns of each device in a listing. ByteWriter appends
 * little-endian integers and length-prefixed blobs to a growing buffer, and take() hands it over.
 * ByteReader walks a view with a cursor and a sticky ok flag, so a decoder reads every field
 * without checks and tests once at the end. Each encode writes its fields in exactly the order its
 * decoder reads them, so a change to one must be matched in the other.
 */
#pragma once

#include "wire/CableMessage.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pylune::rig {

// What a device side declares when it plugs into the cable: the descriptors a host reads.
// The cable answers the standard descriptor requests from this alone.
struct DeviceDeclaration {
    Bytes deviceDescriptor;                    // 18 bytes, as on the wire
    std::vector<Bytes> configurations;         // whole configuration descriptors, as on the wire
    std::map<std::uint8_t, std::string> texts; // string descriptor index → UTF-8 text
};

// What the host learns about one attached device from a listing.
struct DeviceRecord {
    std::uint32_t id = 0;
    std::uint8_t bus = 0;
    std::uint8_t address = 0;
    std::uint8_t port = 0;
    std::uint8_t speed = 0;         // enum libusb_speed
    std::uint8_t configuration = 0; // the current configuration value
    Bytes deviceDescriptor;
    std::vector<Bytes> configurations;
};

// Little-endian field writer and reader for these payloads.
class ByteWriter {
public:
    void u8(std::uint8_t value) { bytes_.push_back(value); }
    // Low byte first: 0x1234 becomes 34 12.
    void u16(std::uint16_t value) {
        u8(static_cast<std::uint8_t>(value));
        u8(static_cast<std::uint8_t>(value >> 8));
    }
    // Built from two u16 calls, so 0x12345678 becomes 78 56 34 12.
    void u32(std::uint32_t value) {
        u16(static_cast<std::uint16_t>(value));
        u16(static_cast<std::uint16_t>(value >> 16));
    }
    // A four-byte length, then the bytes; an empty view writes only four zero bytes.
    void blob(ByteView data) {
        u32(static_cast<std::uint32_t>(data.size()));
        bytes_.insert(bytes_.end(), data.begin(), data.end());
    }
    // Moves the buffer out, so call it once, after the last field.
    Bytes take() { return std::move(bytes_); }

private:
    Bytes bytes_;
};

// A read past the end yields zero and clears ok_ for good; later reads still run, but ok() stays
// false.
class ByteReader {
public:
    explicit ByteReader(ByteView bytes)
        : bytes_(bytes) {}
    bool ok() const { return ok_; }
    std::uint8_t u8() {
        if (position_ >= bytes_.size()) {
            ok_ = false;
            return 0;
        }
        return bytes_[position_++];
    }
    std::uint16_t u16() {
        const std::uint16_t low = u8();
        // Reading the low byte into its own variable fixes the order of the two reads; inside one
        // expression the order would be unspecified.
        return static_cast<std::uint16_t>(low | (u8() << 8));
    }
    std::uint32_t u32() {
        const std::uint32_t low = u16();
        return low | (static_cast<std::uint32_t>(u16()) << 16);
    }
    Bytes blob() {
        const std::size_t length = u32();
        // Checking against the bytes left, rather than adding to position_, keeps a huge length
        // from wrapping: with 10 bytes left, a length of 0xFFFFFFFF fails here.
        if (!ok_ || bytes_.size() - position_ < length) {
            ok_ = false;
            return {};
        }
        Bytes out(bytes_.begin() + static_cast<std::ptrdiff_t>(position_),
                  bytes_.begin() + static_cast<std::ptrdiff_t>(position_ + length));
        position_ += length;
        return out;
    }

private:
    ByteView bytes_;
    std::size_t position_ = 0;
    bool ok_ = true;
};

// Layout: descriptor blob, u32 configuration count, each configuration as a blob, u32 text count,
// then each text as a u8 index and a blob. Texts come out in ascending index order, because the
// map keeps them sorted.
inline Bytes encode(const DeviceDeclaration& declaration) {
    ByteWriter out;
    out.blob(declaration.deviceDescriptor);
    out.u32(static_cast<std::uint32_t>(declaration.configurations.size()));
    for (const auto& configuration : declaration.configurations)
        out.blob(configuration);
    out.u32(static_cast<std::uint32_t>(declaration.texts.size()));
    for (const auto& [index, text] : declaration.texts) {
        out.u8(index);
        out.blob({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }
    return out.take();
}

inline std::optional<DeviceDeclaration> decodeDeclaration(ByteView bytes) {
    ByteReader in(bytes);
    DeviceDeclaration declaration;
    declaration.deviceDescriptor = in.blob();
    // The loop also stops at the first failed read, so a corrupt count cannot keep it going once
    // the bytes run out.
    for (std::uint32_t count = in.u32(); in.ok() && count > 0; --count)
        declaration.configurations.push_back(in.blob());
    for (std::uint32_t count = in.u32(); in.ok() && count > 0; --count) {
        const std::uint8_t index = in.u8();
        const Bytes text = in.blob();
        // A repeated index overwrites the earlier text.
        declaration.texts[index] = std::string(text.begin(), text.end());
    }
    // Bytes after the last field are not checked and are ignored; a device descriptor of any
    // length other than 18 rejects the whole payload.
    if (!in.ok() || declaration.deviceDescriptor.size() != 18) return std::nullopt;
    return declaration;
}

// Layout: u32 id, then bus, address, port, speed and configuration as one byte each, the
// descriptor blob, a u32 count and the configuration blobs; there are no texts.
inline Bytes encode(const DeviceRecord& record) {
    ByteWriter out;
    out.u32(record.id);
    for (std::uint8_t field : {record.bus, record.address, record.port, record.speed, record.configuration})
        out.u8(field);
    out.blob(record.deviceDescriptor);
    out.u32(static_cast<std::uint32_t>(record.configurations.size()));
    for (const auto& configuration : record.configurations)
        out.blob(configuration);
    return out.take();
}

inline std::optional<DeviceRecord> decodeRecord(ByteView bytes) {
    ByteReader in(bytes);
    DeviceRecord record;
    record.id = in.u32();
    record.bus = in.u8();
    record.address = in.u8();
    record.port = in.u8();
    record.speed = in.u8();
    record.configuration = in.u8();
    record.deviceDescriptor = in.blob();
    for (std::uint32_t count = in.u32(); in.ok() && count > 0; --count)
        record.configurations.push_back(in.blob());
    // The same end check as decodeDeclaration: any short read, or a device descriptor that is not
    // 18 bytes, gives nothing.
    if (!in.ok() || record.deviceDescriptor.size() != 18) return std::nullopt;
    return record;
}

} // namespace pylune::rig
