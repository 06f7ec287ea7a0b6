/*
 * Derives the display values of a device description and converts it to and from JSON. The JSON
 * form nests the details under an "mtpDeviceInfo" key, and each detail field is read as optional.
 */
#include "device/DeviceInfo.h"

namespace pylune {

std::string DeviceInfo::identity() const {
    std::string out;
    bool first = true;
    // Absent parts are skipped along with their separator. With manufacturer "M" and serial "S"
    // but no model, the result is "M|S"; with none of the three it is empty.
    for (const auto* part :
         {&mtpDeviceInfo.Manufacturer, &mtpDeviceInfo.Model, &mtpDeviceInfo.SerialNumber}) {
        if (!*part) continue;
        if (!first) out += '|';
        out += **part;
        first = false;
    }
    return out;
}

std::string DeviceInfo::name() const {
    const auto& model = mtpDeviceInfo.Model;
    // Unlike in identity(), a present but empty model counts as absent here.
    return model && !model->empty() ? *model : "Android device";
}

namespace json {

DeviceInfo::Details Coder<DeviceInfo::Details>::read(const Json& value, std::string_view path) {
    const ObjectReader object(value, path);
    DeviceInfo::Details details;
    details.Manufacturer = object.optional<std::string>("Manufacturer");
    details.Model = object.optional<std::string>("Model");
    details.SerialNumber = object.optional<std::string>("SerialNumber");
    details.DeviceVersion = object.optional<std::string>("DeviceVersion");
    return details;
}

Json Coder<DeviceInfo::Details>::write(const DeviceInfo::Details& details) {
    Json out = Json::object();
    put(out, "Manufacturer", details.Manufacturer);
    put(out, "Model", details.Model);
    put(out, "SerialNumber", details.SerialNumber);
    put(out, "DeviceVersion", details.DeviceVersion);
    return out;
}

DeviceInfo Coder<DeviceInfo>::read(const Json& value, std::string_view path) {
    return DeviceInfo(ObjectReader(value, path).required<DeviceInfo::Details>("mtpDeviceInfo"));
}

Json Coder<DeviceInfo>::write(const DeviceInfo& info) {
    return Json{{"mtpDeviceInfo", json::write(info.mtpDeviceInfo)}};
}

} // namespace json
} // namespace pylune
