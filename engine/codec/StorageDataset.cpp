/*
 * Decodes a StorageInfo dataset field by field in wire order. It keeps the access capability,
 * capacity, free bytes and description, and attaches the caller's id.
 */
#include "codec/StorageDataset.h"

#include "codec/MTPReader.h"

namespace pylune {

DeviceStorage decodeStorage(ByteView bytes, std::uint32_t id) {
    MTPReader reader(bytes);
    DeviceStorage::Details details;
    // Skipped fields are still read so that later fields are found at their offsets.
    reader.integer<std::uint16_t>(); // StorageType
    reader.integer<std::uint16_t>(); // FilesystemType
    details.AccessCapability = reader.integer<std::uint16_t>();
    details.MaxCapability = reader.integer<std::uint64_t>();
    details.FreeSpaceInBytes = reader.integer<std::uint64_t>();
    reader.integer<std::uint32_t>(); // FreeSpaceInObjects
    details.StorageDescription = reader.string();
    reader.string(); // VolumeIdentifier
    reader.finished();
    return DeviceStorage(id, std::move(details));
}

} // namespace pylune
