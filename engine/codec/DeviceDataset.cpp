/*
 * Parses a DeviceInfo dataset in field order, keeping only the supported operation codes and four
 * identifying texts. Every other field is still read, so the offsets that follow line up and
 * malformed data fails.
 */
#include "codec/DeviceDataset.h"

#include "codec/MTPReader.h"

namespace pylune {

DeviceDataset::DeviceDataset(ByteView bytes) {
    MTPReader reader(bytes);
    reader.integer<std::uint16_t>(); // StandardVersion
    reader.integer<std::uint32_t>(); // VendorExtensionID
    reader.integer<std::uint16_t>(); // VendorExtensionVersion
    reader.string();                 // VendorExtensionDesc
    reader.integer<std::uint16_t>(); // FunctionalMode
    const auto supported = reader.array<std::uint16_t>();
    operations.insert(supported.begin(), supported.end());
    // Events, device properties, capture and playback formats: checked, not kept.
    for (int i = 0; i < 4; ++i)
        reader.array<std::uint16_t>();
    auto& details = info.mtpDeviceInfo;
    details.Manufacturer = reader.string();
    details.Model = reader.string();
    details.DeviceVersion = reader.string();
    details.SerialNumber = reader.string();
    // Any bytes left after SerialNumber fail as a Protocol error.
    reader.finished();
}

} // namespace pylune
