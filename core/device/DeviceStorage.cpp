/*
 * Computes a storage's display name and fill level, converts its records to and from JSON, and
 * hashes them for unordered containers. In JSON the description and free space are required, while
 * capacity and access are optional. The hashes cover exactly the fields that the defaulted
 * equality compares, so equal records hash alike.
 */
#include "device/DeviceStorage.h"

#include "device/HashCombine.h"

#include <algorithm>

namespace pylune {

std::string DeviceStorage::name() const {
    return Info.StorageDescription.empty() ? "Internal storage" : Info.StorageDescription;
}

double DeviceStorage::usedFraction() const {
    // Without a capacity, or with a capacity of zero, there is nothing to divide by, so the
    // storage counts as empty.
    if (!Info.MaxCapability || *Info.MaxCapability == 0) return 0;
    const double used =
        1.0 - static_cast<double>(Info.FreeSpaceInBytes) / static_cast<double>(*Info.MaxCapability);
    // Clamping covers free space above capacity. Capacity 1000 with 250 free gives 0.75, but 1200
    // free gives −0.2, which is shown as 0.
    return std::clamp(used, 0.0, 1.0);
}

namespace json {

DeviceStorage::Details Coder<DeviceStorage::Details>::read(const Json& value, std::string_view path) {
    const ObjectReader object(value, path);
    DeviceStorage::Details details;
    details.StorageDescription = object.required<std::string>("StorageDescription");
    details.MaxCapability = object.optional<std::uint64_t>("MaxCapability");
    details.FreeSpaceInBytes = object.required<std::uint64_t>("FreeSpaceInBytes");
    details.AccessCapability = object.optional<std::uint16_t>("AccessCapability");
    return details;
}

Json Coder<DeviceStorage::Details>::write(const DeviceStorage::Details& details) {
    Json out{{"StorageDescription", details.StorageDescription},
             {"FreeSpaceInBytes", details.FreeSpaceInBytes}};
    put(out, "MaxCapability", details.MaxCapability);
    put(out, "AccessCapability", details.AccessCapability);
    return out;
}

DeviceStorage Coder<DeviceStorage>::read(const Json& value, std::string_view path) {
    const ObjectReader object(value, path);
    // Sid is read as 32 bits, and "Info" goes through the Details coder above.
    return {object.required<std::uint32_t>("Sid"), object.required<DeviceStorage::Details>("Info")};
}

Json Coder<DeviceStorage>::write(const DeviceStorage& storage) {
    return Json{{"Sid", storage.Sid}, {"Info", json::write(storage.Info)}};
}

} // namespace json
} // namespace pylune

std::size_t std::hash<pylune::DeviceStorage::Details>::operator()(
    const pylune::DeviceStorage::Details& details) const noexcept {
    return pylune::hashValues(details.StorageDescription, details.MaxCapability, details.FreeSpaceInBytes,
                              details.AccessCapability);
}

std::size_t
std::hash<pylune::DeviceStorage>::operator()(const pylune::DeviceStorage& storage) const noexcept {
    return pylune::hashValues(storage.Sid, storage.Info);
}
