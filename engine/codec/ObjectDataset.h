#pragma once

#include "codec/Bytes.h"
#include "time/Date.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace pylune {

// The ObjectInfo dataset: one file or folder as the phone describes it, and as this
// computer announces a new one with SendObjectInfo.
struct ObjectDataset {
    static constexpr std::uint16_t folderFormat = 0x3001; // an association
    static constexpr std::uint16_t undefinedFormat = 0x3000;
    // ObjectCompressedSize when the size needs more than 32 bits.
    static constexpr std::uint32_t unstatedSize = 0xFFFFFFFF;

    std::uint32_t storage = 0;
    std::uint16_t format = 0;
    std::uint32_t size = 0;
    std::uint32_t parent = 0; // 0 or 0xFFFFFFFF in the storage root, depending on the device
    std::string name;         // a safe name: reading refuses any other
    std::string modified;     // as the device sent it; empty when it was cut off or missing
    // Where the device cut the name at its buffer's end: the UTF-16 units it kept, which any
    // name as long gets cut to; 0 for a whole name.
    std::size_t nameRoom = 0;

    explicit ObjectDataset(ByteView bytes);

    static Bytes encode(std::uint32_t storage, std::uint32_t parent, std::string_view name, bool folder,
                        std::uint64_t size, const Date& modified);

    bool folder() const { return format == folderFormat; }
    // `modified` as ISO 8601 in UTC, or the empty text.
    std::string isoDate() const;
};

} // namespace pylune
