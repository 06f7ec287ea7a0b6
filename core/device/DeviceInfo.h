#pragma once

#include "wire/JSONCoding.h"

#include <optional>
#include <string>

namespace pylune {

// The description of a connected device.
struct DeviceInfo {
    struct Details {
        std::optional<std::string> Manufacturer;
        std::optional<std::string> Model;
        std::optional<std::string> SerialNumber;
        std::optional<std::string> DeviceVersion;

        Details() = default;
        Details(std::string manufacturer, std::string model, std::string serial)
            : Manufacturer(std::move(manufacturer))
            , Model(std::move(model))
            , SerialNumber(std::move(serial)) {}
    };

    Details mtpDeviceInfo;

    DeviceInfo() = default;
    explicit DeviceInfo(Details details)
        : mtpDeviceInfo(std::move(details)) {}

    // The present values among manufacturer, model and serial number joined by "|": what
    // tells two devices apart.
    std::string identity() const;
    // The model, or "Android device" when it is absent or empty.
    std::string name() const;
};

namespace json {
PYLUNE_JSON_CODER(DeviceInfo::Details);
PYLUNE_JSON_CODER(DeviceInfo);
} // namespace json

} // namespace pylune
