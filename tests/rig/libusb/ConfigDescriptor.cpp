/*
 * Builds libusb's configuration descriptor tree from raw configuration bytes in two passes. The
 * first walks the descriptors and records offsets, grouping settings under interface numbers,
 * endpoints under settings and unrecognised descriptors as extra spans; the second allocates the
 * tree with calloc and malloc and copies fields from those offsets. freeConfiguration releases
 * either a finished or a half-built tree, so every allocation is stored in the tree before
 * anything that can fail.
 */
#include "libusb/ConfigDescriptor.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace pylune::rig {
namespace {

// Half-open byte range [begin, end) into the raw buffer.
struct Span {
    std::size_t begin = 0, end = 0;
};

struct EndpointBytes {
    std::size_t at;
    Span extra;
};

struct SettingBytes {
    std::size_t at;
    Span extra;
    std::vector<EndpointBytes> endpoints;
};

// Copies the bytes of `span` into a fresh malloc'd block, as libusb's `extra` fields are.
bool copyExtra(const Bytes& raw, Span span, const unsigned char*& extra, int& length) {
    length = static_cast<int>(span.end - span.begin);
    extra = nullptr;
    // An empty span leaves extra null with length 0 and counts as success.
    if (length == 0) return true;
    auto* copy = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(length)));
    if (!copy) return false;
    std::memcpy(copy, raw.data() + span.begin, static_cast<std::size_t>(length));
    extra = copy;
    return true;
}

} // namespace

libusb_config_descriptor* parseConfiguration(const Bytes& raw) {
    if (raw.size() < LIBUSB_DT_CONFIG_SIZE || raw[0] < LIBUSB_DT_CONFIG_SIZE || raw[1] != LIBUSB_DT_CONFIG)
        return nullptr;
    // Parsing stops at the smaller of wTotalLength and the buffer size, so bytes past wTotalLength
    // are ignored and a short buffer parses only what it holds.
    const std::size_t total = std::min<std::size_t>(little16(raw, 2), raw.size());

    // First find where every descriptor starts, grouped as libusb groups them.
    Span configExtra{raw[0], raw[0]};
    std::vector<std::pair<std::uint8_t, std::vector<SettingBytes>>> interfaces;
    // Points at the span that unrecognised descriptors extend: the configuration's, then the
    // latest setting's, then the latest endpoint's. Example: config 9, interface 9 and endpoint 7
    // bytes, then a 5-byte class descriptor at 25 stretches the endpoint's span to [25, 30).
    Span* extra = &configExtra;
    for (std::size_t at = raw[0]; at < total;) {
        const std::size_t length = raw[at];
        if (length < 2 || at + length > total) return nullptr;
        const std::uint8_t type = raw[at + 1];
        if (type == LIBUSB_DT_INTERFACE && length >= LIBUSB_DT_INTERFACE_SIZE) {
            const std::uint8_t number = raw[at + 2];
            // A new interface number opens a group, the same number as the last group adds an
            // alternate setting, and a number seen earlier but not last fails the parse.
            if (interfaces.empty() || interfaces.back().first != number) {
                bool seen = false;
                for (auto& [known, settings] : interfaces)
                    seen = seen || known == number;
                if (seen) return nullptr; // an interface's settings must stand together
                interfaces.push_back({number, {}});
            }
            interfaces.back().second.push_back({at, {at + length, at + length}, {}});
            extra = &interfaces.back().second.back().extra;
        } else if (type == LIBUSB_DT_ENDPOINT && length >= LIBUSB_DT_ENDPOINT_SIZE && !interfaces.empty()) {
            // Endpoints attach to the newest setting; an endpoint before any interface, or a short
            // interface or endpoint descriptor, falls through to extra.
            auto& endpoints = interfaces.back().second.back().endpoints;
            endpoints.push_back({at, {at + length, at + length}});
            extra = &endpoints.back().extra;
        } else {
            extra->end = at + length;
        }
        at += length;
    }

    auto* config = static_cast<libusb_config_descriptor*>(std::calloc(1, sizeof(libusb_config_descriptor)));
    if (!config) return nullptr;
    config->bLength = raw[0];
    config->bDescriptorType = raw[1];
    config->wTotalLength = little16(raw, 2);
    // bNumInterfaces and bNumEndpoints hold the counts actually found, not the bytes' own fields.
    config->bNumInterfaces = static_cast<std::uint8_t>(interfaces.size());
    config->bConfigurationValue = raw[5];
    config->iConfiguration = raw[6];
    config->bmAttributes = raw[7];
    config->MaxPower = raw[8];
    bool ok = copyExtra(raw, configExtra, config->extra, config->extra_length);
    // One extra slot keeps the calloc size nonzero, so a configuration with no interfaces does not
    // get a null that would read as out of memory; endpoints do the same.
    auto* groups =
        static_cast<libusb_interface*>(std::calloc(interfaces.size() + 1, sizeof(libusb_interface)));
    config->interface = groups;
    // Each pointer is stored in the tree before it is checked, and calloc zeroes the rest, so on
    // failure freeConfiguration sees null for every part not yet built.
    ok = ok && groups;
    for (std::size_t i = 0; ok && i < interfaces.size(); ++i) {
        const auto& settings = interfaces[i].second;
        auto* alternates = static_cast<libusb_interface_descriptor*>(
            std::calloc(settings.size(), sizeof(libusb_interface_descriptor)));
        groups[i].altsetting = alternates;
        groups[i].num_altsetting = static_cast<int>(settings.size());
        ok = alternates != nullptr;
        for (std::size_t s = 0; ok && s < settings.size(); ++s) {
            const std::size_t at = settings[s].at;
            libusb_interface_descriptor& setting = alternates[s];
            setting.bLength = raw[at];
            setting.bDescriptorType = raw[at + 1];
            setting.bInterfaceNumber = raw[at + 2];
            setting.bAlternateSetting = raw[at + 3];
            setting.bNumEndpoints = static_cast<std::uint8_t>(settings[s].endpoints.size());
            setting.bInterfaceClass = raw[at + 5];
            setting.bInterfaceSubClass = raw[at + 6];
            setting.bInterfaceProtocol = raw[at + 7];
            setting.iInterface = raw[at + 8];
            ok = copyExtra(raw, settings[s].extra, setting.extra, setting.extra_length);
            const auto& found = settings[s].endpoints;
            auto* endpoints = static_cast<libusb_endpoint_descriptor*>(
                std::calloc(found.size() + 1, sizeof(libusb_endpoint_descriptor)));
            setting.endpoint = endpoints;
            ok = ok && endpoints;
            for (std::size_t e = 0; ok && e < found.size(); ++e) {
                const std::size_t where = found[e].at;
                libusb_endpoint_descriptor& endpoint = endpoints[e];
                endpoint.bLength = raw[where];
                endpoint.bDescriptorType = raw[where + 1];
                endpoint.bEndpointAddress = raw[where + 2];
                endpoint.bmAttributes = raw[where + 3];
                endpoint.wMaxPacketSize = little16(raw, where + 4);
                endpoint.bInterval = raw[where + 6];
                // bRefresh and bSynchAddress exist only in the 9-byte audio form; shorter
                // endpoints keep calloc's zeros.
                if (raw[where] >= LIBUSB_DT_ENDPOINT_AUDIO_SIZE) {
                    endpoint.bRefresh = raw[where + 7];
                    endpoint.bSynchAddress = raw[where + 8];
                }
                ok = copyExtra(raw, found[e].extra, endpoint.extra, endpoint.extra_length);
            }
        }
    }
    if (!ok) {
        freeConfiguration(config);
        return nullptr;
    }
    return config;
}

void freeConfiguration(libusb_config_descriptor* config) {
    if (!config) return;
    // Null checks guard each level, since a failed parse may leave an interface without alternates
    // or a setting without endpoints.
    for (int i = 0; config->interface && i < config->bNumInterfaces; ++i) {
        libusb_interface_descriptor* alternates =
            const_cast<libusb_interface_descriptor*>(config->interface[i].altsetting);
        for (int s = 0; alternates && s < config->interface[i].num_altsetting; ++s) {
            libusb_interface_descriptor& setting = alternates[s];
            for (int e = 0; setting.endpoint && e < setting.bNumEndpoints; ++e)
                std::free(const_cast<unsigned char*>(setting.endpoint[e].extra));
            std::free(const_cast<libusb_endpoint_descriptor*>(setting.endpoint));
            std::free(const_cast<unsigned char*>(setting.extra));
        }
        std::free(alternates);
    }
    std::free(const_cast<libusb_interface*>(config->interface));
    std::free(const_cast<unsigned char*>(config->extra));
    std::free(config);
}

} // namespace pylune::rig
