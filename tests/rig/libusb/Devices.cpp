/*
 * Implements libusb device enumeration and descriptor queries over the cable. Each listing asks
 * the cable for fresh device records, and each record maps onto a reference-counted libusb_device
 * kept in the context's devices map by cable id. libusb_get_device_list hands out one reference
 * per listed device. libusb_free_device_list with unref_devices, or libusb_unref_device, gives it
 * back, and the last release erases the map entry and deletes the object. Reference counts and the
 * map change only under the context's mutex. Getters read the record captured at the latest
 * listing, and configuration descriptors are parsed from its raw bytes on each call.
 */
#include "libusb/CableLine.h"
#include "libusb/ConfigDescriptor.h"
#include "libusb/StandIn.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace pylune::rig {
namespace {

// Opens a separate connection for one List request, then collects DeviceRecord messages until a
// message of another kind, a close or a receive failure ends the stream. Records that fail to
// decode are skipped. If the connection cannot be made, the result is an empty list rather than an
// error.
std::vector<DeviceRecord> listCable() {
    std::vector<DeviceRecord> records;
    const auto fd = connectToCable();
    if (!fd) return records;
    if (sendMessage(*fd, Header{Kind::List})) {
        Message message;
        while (receiveMessage(*fd, message) == Received::Message && message.header.kind == Kind::DeviceRecord)
            if (auto record = decodeRecord(message.payload)) records.push_back(std::move(*record));
    }
    ::close(*fd);
    return records;
}

} // namespace

// Takes the context's mutex itself, so callers must not already hold it. Because the entry is
// erased by record id, a later listing of that id builds a fresh object.
void unreference(libusb_device* device) {
    libusb_context* context = device->context;
    std::lock_guard lock(context->mutex);
    // Only the release that brings the count to zero or below frees the object.
    if (--device->references > 0) return;
    context->devices.erase(device->record.id);
    delete device;
}

} // namespace pylune::rig

using namespace pylune::rig;

extern "C" {

// If the cable cannot be reached, the call reports 0 devices instead of failing.
ssize_t libusb_get_device_list(libusb_context* ctx, libusb_device*** list) {
    libusb_context* context = contextOf(ctx);
    if (!context || !list) return LIBUSB_ERROR_INVALID_PARAM;
    const std::vector<DeviceRecord> records = listCable();
    // The extra slot left zero by calloc null-terminates the array, so libusb_free_device_list can
    // walk it without the count.
    auto* out = static_cast<libusb_device**>(std::calloc(records.size() + 1, sizeof(libusb_device*)));
    if (!out) return LIBUSB_ERROR_NO_MEM;
    // The cable is queried before locking, so the mutex is never held across that socket exchange.
    std::lock_guard lock(context->mutex);
    for (std::size_t i = 0; i < records.size(); ++i) {
        // The same device keeps the same object while anyone holds it, as in libusb.
        libusb_device*& device = context->devices[records[i].id];
        // operator[] inserts a null pointer for an unseen id, so the object is created once per id
        // for as long as it stays referenced.
        if (!device) {
            device = new libusb_device;
            device->context = context;
        }
        // The record is refreshed on every listing, so getters on a held object see the newest
        // bus, address and active configuration.
        device->record = records[i];
        // Each appearance in a list holds one reference. For example, a device listed twice
        // without freeing either list has a count of 2.
        ++device->references;
        out[i] = device;
    }
    *list = out;
    return static_cast<ssize_t>(records.size());
}

// Stops at the null slot. With unref_devices zero, the devices keep the references the list gave
// them.
void libusb_free_device_list(libusb_device** list, int unref_devices) {
    if (!list) return;
    if (unref_devices)
        for (libusb_device** device = list; *device; ++device)
            unreference(*device);
    std::free(list);
}

// Unlike libusb_unref_device, this dereferences dev without a null check.
libusb_device* libusb_ref_device(libusb_device* dev) {
    std::lock_guard lock(dev->context->mutex);
    ++dev->references;
    return dev;
}

void libusb_unref_device(libusb_device* dev) {
    if (dev) unreference(dev);
}

// Reads offsets 0 to 17 of the record's raw device descriptor in field order, with two-byte fields
// little-endian through little16. For example, bytes 8 and 9 of 0x34 0x12 give idVendor 0x1234.
int libusb_get_device_descriptor(libusb_device* dev, struct libusb_device_descriptor* desc) {
    const Bytes& raw = dev->record.deviceDescriptor;
    desc->bLength = raw[0];
    desc->bDescriptorType = raw[1];
    desc->bcdUSB = little16(raw, 2);
    desc->bDeviceClass = raw[4];
    desc->bDeviceSubClass = raw[5];
    desc->bDeviceProtocol = raw[6];
    desc->bMaxPacketSize0 = raw[7];
    desc->idVendor = little16(raw, 8);
    desc->idProduct = little16(raw, 10);
    desc->bcdDevice = little16(raw, 12);
    desc->iManufacturer = raw[14];
    desc->iProduct = raw[15];
    desc->iSerialNumber = raw[16];
    desc->bNumConfigurations = raw[17];
    return LIBUSB_SUCCESS;
}

// config_index counts the record's stored configurations in order, and a parse failure is reported
// as LIBUSB_ERROR_IO. The caller frees the result with libusb_free_config_descriptor.
int libusb_get_config_descriptor(libusb_device* dev, uint8_t config_index,
                                 struct libusb_config_descriptor** config) {
    if (config_index >= dev->record.configurations.size()) return LIBUSB_ERROR_NOT_FOUND;
    *config = parseConfiguration(dev->record.configurations[config_index]);
    return *config ? LIBUSB_SUCCESS : LIBUSB_ERROR_IO;
}

int libusb_get_config_descriptor_by_value(libusb_device* dev, uint8_t bConfigurationValue,
                                          struct libusb_config_descriptor** config) {
    // Byte 5 of a configuration descriptor is bConfigurationValue. The first match wins, and
    // buffers of six bytes or fewer are skipped.
    for (const Bytes& raw : dev->record.configurations)
        if (raw.size() > 5 && raw[5] == bConfigurationValue) {
            *config = parseConfiguration(raw);
            return *config ? LIBUSB_SUCCESS : LIBUSB_ERROR_IO;
        }
    return LIBUSB_ERROR_NOT_FOUND;
}

int libusb_get_active_config_descriptor(libusb_device* dev, struct libusb_config_descriptor** config) {
    // Configuration value 0 means the device is unconfigured, so there is no active descriptor.
    if (dev->record.configuration == 0) return LIBUSB_ERROR_NOT_FOUND;
    return libusb_get_config_descriptor_by_value(dev, dev->record.configuration, config);
}

void libusb_free_config_descriptor(struct libusb_config_descriptor* config) {
    freeConfiguration(config);
}

uint8_t libusb_get_bus_number(libusb_device* dev) {
    return dev->record.bus;
}

uint8_t libusb_get_port_number(libusb_device* dev) {
    return dev->record.port;
}

// Reports a one-level path holding only the record's port, and needs room for one entry.
int libusb_get_port_numbers(libusb_device* dev, uint8_t* port_numbers, int port_numbers_len) {
    if (port_numbers_len < 1) return LIBUSB_ERROR_OVERFLOW;
    port_numbers[0] = dev->record.port;
    return 1;
}

uint8_t libusb_get_device_address(libusb_device* dev) {
    return dev->record.address;
}

int libusb_get_device_speed(libusb_device* dev) {
    return dev->record.speed;
}

// No parent is modelled, which matches the single-entry port path.
libusb_device* libusb_get_parent(libusb_device*) {
    return nullptr;
}

// Searches every interface and alternate setting of the active configuration. Once size turns
// non-negative, later endpoints with the same address are ignored, so the first match keeps its
// size. Any failure to get the active configuration, including an unconfigured device, gives
// LIBUSB_ERROR_NOT_FOUND.
int libusb_get_max_packet_size(libusb_device* dev, unsigned char endpoint) {
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(dev, &config) != LIBUSB_SUCCESS) return LIBUSB_ERROR_NOT_FOUND;
    int size = LIBUSB_ERROR_NOT_FOUND;
    for (int i = 0; i < config->bNumInterfaces; ++i)
        for (int a = 0; a < config->interface[i].num_altsetting; ++a) {
            const libusb_interface_descriptor& setting = config->interface[i].altsetting[a];
            for (int e = 0; e < setting.bNumEndpoints; ++e)
                if (size < 0 && setting.endpoint[e].bEndpointAddress == endpoint)
                    size = setting.endpoint[e].wMaxPacketSize; // raw, as libusb gives it
        }
    // Freed whether or not the endpoint was found.
    libusb_free_config_descriptor(config);
    return size;
}

} // extern "C"
