/*
 * Declares the storage record with its JSON coders and hash specializations; the field names match
 * the JSON keys the coders use.
 */
#pragma once

#include "wire/JSONCoding.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace pylune {

// One storage of the device.
struct DeviceStorage {
    struct Details {
        std::string StorageDescription;
        std::optional<std::uint64_t> MaxCapability;
        // Required in JSON, so it holds a value even where the capacity is absent.
        std::uint64_t FreeSpaceInBytes = 0;
        std::optional<std::uint16_t> AccessCapability; // absent or 0: writable

        Details() = default;
        Details(std::string name, std::uint64_t capacity, std::uint64_t freeBytes)
            : StorageDescription(std::move(name))
            , MaxCapability(capacity)
            , FreeSpaceInBytes(freeBytes) {}

        // Compares every field, optional ones included, so a change in free space alone makes two
        // records unequal.
        friend bool operator==(const Details&, const Details&) = default;
    };

    std::uint32_t Sid = 0;
    Details Info;

    DeviceStorage() = default;
    DeviceStorage(std::uint32_t id, Details info)
        : Sid(id)
        , Info(std::move(info)) {}
    DeviceStorage(std::uint32_t id, std::string name, std::uint64_t capacity, std::uint64_t freeBytes)
        : Sid(id)
        , Info(std::move(name), capacity, freeBytes) {}

    std::uint32_t id() const { return Sid; }
    // The description, or "Internal storage" when it is empty.
    std::string name() const;
    // 1 − free ÷ capacity, clamped to 0 … 1; 0 without a capacity.
    double usedFraction() const;
    // Any access value other than 0 makes the storage read-only.
    bool writable() const { return !Info.AccessCapability || *Info.AccessCapability == 0; }

    friend bool operator==(const DeviceStorage&, const DeviceStorage&) = default;
};

namespace json {
PYLUNE_JSON_CODER(DeviceStorage::Details);
PYLUNE_JSON_CODER(DeviceStorage);
} // namespace json

} // namespace pylune

// Hashes the same four fields that equality compares.
template <>
struct std::hash<pylune::DeviceStorage::Details> {
    std::size_t operator()(const pylune::DeviceStorage::Details& details) const noexcept;
};

// Combines Sid with the Details hash, so the hash follows equality of both parts.
template <>
struct std::hash<pylune::DeviceStorage> {
    std::size_t operator()(const pylune::DeviceStorage& storage) const noexcept;
};
